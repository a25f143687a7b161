/*
 * Reads and replaces the sender groups held by the sender policy. A replacement is parsed first,
 * then checked against the groups that stored bindings, stored routes and running agents use, and
 * only then applied and announced with an event. Ids in use and ids in the new list go through the
 * same normalization, so the two sets can be compared.
 */
#include "mcp/tools/sender_tools.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <string>

#include <fmt/format.h>

#include "mcp/tools/data_tools.hpp"
#include "mcp/tools/results.hpp"
#include "platform/sqlite/values.hpp"
#include "platform/try.hpp"

namespace tarn::mcp::tools {

namespace {

namespace asio = boost::asio;

using policies::senders::kAnyoneGroupId;
using policies::senders::normalize_group_id;
using policies::senders::SenderGroupPolicy;

using GroupIds = std::set<std::string>;

void add_group_id(GroupIds& ids, std::string_view id) {
    // An id that normalizes to nothing is dropped, so neither set ever holds an empty id.
    if (std::string normalized = normalize_group_id(id); !normalized.empty()) {
        ids.insert(std::move(normalized));
    }
}

// The groups the saved agent bindings and routes list.
Result<GroupIds> stored_groups_in_use(const ToolContext& context) {
    // A failure to open returns from here with its error. The leased connection goes back when the
    // function ends.
    TARN_TRY(connection, open_app_db(context));
    GroupIds ids;
    TARN_CHECK(platform::sqlite::for_each_row(
        *connection,
        "SELECT sender_group_id FROM bot_binding_sender_groups "
        "UNION SELECT sender_group_id FROM channel_preset_sender_groups",
        std::vector<Json>{}, "Failed to read the sender groups in use",
        [&](const platform::sqlite::RowReader& row) -> Status {
            // An unreadable id turns into "", which add_group_id then ignores.
            add_group_id(ids, row.text("sender_group_id").value_or(""));
            return {};
        }));
    return ids;
}

// The groups agents and routes use, the agents running now included.
asio::awaitable<Result<GroupIds>> groups_in_use(const ToolContext& context) {
    // The query blocks, so it runs on the blocking pool and this coroutine waits for it.
    auto stored =
        co_await context.runtime.run_blocking([&] { return stored_groups_in_use(context); });
    if (!stored) {
        // Without the stored ids the check would be incomplete, so the error ends the call before
        // the agents are asked.
        co_return std::move(stored);
    }
    const auto bots = co_await context.bots->list_bots();
    for (const auto& bot : bots) {
        // An agent without a channel binding uses no group.
        if (bot.channel_binding) {
            for (const auto& id : bot.channel_binding->sender_group_ids) {
                add_group_id(*stored, id);
            }
        }
    }
    co_return std::move(stored);
}

// The first group held now that `groups` leaves out although it is in use.
std::optional<std::string> group_removed_in_use(const ToolContext& context,
                                                const std::vector<SenderGroupPolicy>& groups,
                                                const GroupIds& in_use) {
    GroupIds kept;
    for (const auto& group : groups) {
        add_group_id(kept, group.id);
    }
    // Only groups the policy holds now can be reported. With a and b held, b in use and a list
    // naming only a, the answer is b; a list naming only b passes, as nothing uses a. The anyone
    // group may be left out even when in use.
    for (const auto& held : context.sender_policy->list_groups()) {
        if (held.id != kAnyoneGroupId && in_use.contains(held.id) && !kept.contains(held.id)) {
            return held.id;
        }
    }
    return std::nullopt;
}

} // namespace

void sync_sender_groups(const ToolContext& context, const std::vector<SenderGroupPolicy>& groups) {
    // Replaced before the event goes out, so a listener that reads the policy back finds the new
    // groups.
    context.sender_policy->replace_groups(groups);
    Json payload = Json::object();
    payload["groups"] = sorted_keys(json::write(groups));
    context.emit(kSetSenderGroupsEvent, payload);
}

Json get_sender_groups(const ToolContext& context, const Json&) {
    return ok_record_json(json::write(context.sender_policy->list_groups()));
}

asio::awaitable<Json> set_sender_groups(const ToolContext& context, const Json& arguments) {
    // Arguments that are not an object find nothing.
    const auto found = arguments.find("groups");
    if (found == arguments.end() || !found->is_array()) {
        co_return err_text("groups is required and must be a list of sender groups");
    }
    auto groups = json::read<std::vector<SenderGroupPolicy>>(*found);
    if (!groups) {
        co_return err_text(fmt::format("Invalid sender groups: {}", groups.error()));
    }
    // The last await before the replacement: the check and the change below run without suspending
    // in between.
    const auto in_use = co_await groups_in_use(context);
    if (!in_use) {
        co_return err_text(in_use.error());
    }
    if (const auto removed = group_removed_in_use(context, *groups, *in_use)) {
        co_return err_text(
            fmt::format("Sender group \"{}\" is in use. Remove from agents first.", *removed));
    }
    sync_sender_groups(context, *groups);
    // Counted from what the policy lists after the replacement, not from the list given. The
    // anyone group is not counted: with it and two others listed, the text says 2.
    const auto listed = context.sender_policy->list_groups();
    const auto custom = std::ranges::count_if(
        listed, [](const SenderGroupPolicy& group) { return group.id != kAnyoneGroupId; });
    co_return ok_text(fmt::format("Sender groups updated. {} custom group(s) available.", custom));
}

} // namespace tarn::mcp::tools
