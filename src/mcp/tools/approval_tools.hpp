#pragma once

#include "mcp/tools/context.hpp"
#include "platform/json/json.hpp"

// The tools that show and answer the approvals waiting in the interface.
namespace tarn::mcp::tools {

inline constexpr std::string_view kResolvePendingApprovalEvent =
    "mcp-server:resolve-pending-approval";

Json list_pending_approvals(const ToolContext& context, const Json& arguments);
// Sends the decision to the interface, then drops the record.
Json respond_pending_approval(const ToolContext& context, const Json& arguments);

} // namespace tarn::mcp::tools
