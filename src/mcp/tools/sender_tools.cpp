#include "mcp/tools/sender_tools.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "mcp/tools/results.hpp"

namespace tarn::mcp::tools {

namespace {

using policies::senders::SenderGroupPolicy;

} // namespace

void sync_sender_groups(const ToolContext& context, const std::vector<SenderGroupPolicy>& groups) {
    context.sender_policy->replace_groups(groups);
    Json payload = Json::object();
    payload["groups"] = sorted_keys(json::write(groups));
    context.emit(kSetSenderGroupsEvent, payload);
}

Json get_sender_groups(const ToolContext& context, const Json&) {
    return ok_record_json(json::write(context.sender_policy->list_groups()));
}

Json set_sender_groups(const ToolContext& context, const Json& arguments) {
    // Arguments that are not an object find nothing.
    const auto found = arguments.find("groups");
    if (found == arguments.end() || !found->is_array()) {
        return err_text("groups is required and must be a list of sender groups");
    }
    auto groups = json::read<std::vector<SenderGroupPolicy>>(*found);
    if (!groups) {
        return err_text(fmt::format("Invalid sender groups: {}", groups.error()));
    }
    sync_sender_groups(context, *groups);
    const auto listed = context.sender_policy->list_groups();
    const auto custom = std::ranges::count_if(listed, [](const SenderGroupPolicy& group) {
        return group.id != policies::senders::kAnyoneGroupId;
    });
    return ok_text(fmt::format("Sender groups updated. {} custom group(s) available.", custom));
}

} // namespace tarn::mcp::tools
