#include "mcp/tools/approval_tools.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include <fmt/format.h>

#include "mcp/tools/arguments.hpp"
#include "mcp/tools/results.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::mcp::tools {

namespace {

using server::McpPendingApprovalRecord;

constexpr std::array<std::string_view, 4> kDecisions = {"allow", "allow_session", "always_allow",
                                                        "deny"};

bool passes(const std::optional<std::string>& filter, const std::optional<std::string>& value) {
    return !filter || value == filter;
}

} // namespace

Json list_pending_approvals(const ToolContext& context, const Json& arguments) {
    const auto bot_id = get_optional_trimmed_string(arguments, "bot_id");
    const auto session_id = get_optional_trimmed_string(arguments, "session_id");
    const auto source = get_optional_trimmed_string(arguments, "source");
    std::vector<McpPendingApprovalRecord> kept;
    for (auto& record : context.approvals->list()) {
        if (passes(bot_id, record.bot_id) && passes(session_id, record.session_id) &&
            passes(source, std::optional<std::string>(record.source))) {
            kept.push_back(std::move(record));
        }
    }
    return ok_record_json(json::write(kept));
}

Json respond_pending_approval(const ToolContext& context, const Json& arguments) {
    const std::string request_id(
        platform::text::trim_unicode_whitespace(get_first_str(arguments, {"request_id", "id"})));
    if (request_id.empty()) {
        return err_text("request_id is required");
    }
    const std::string decision(
        platform::text::trim_unicode_whitespace(get_str(arguments, "decision")));
    if (std::ranges::find(kDecisions, decision) == kDecisions.end()) {
        return err_text("decision must be one of: allow, allow_session, always_allow, deny");
    }
    const auto record = context.approvals->find(request_id);
    if (!record) {
        return err_text(fmt::format("Pending approval {} not found", request_id));
    }
    Json payload = Json::object();
    payload["decision"] = decision;
    payload["requestId"] = record->id;
    context.emit(kResolvePendingApprovalEvent, payload);
    context.approvals->remove(request_id);
    return ok_text(fmt::format("Resolved pending approval '{}' with {}.", record->title, decision));
}

} // namespace tarn::mcp::tools
