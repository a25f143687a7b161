#pragma once

#include <vector>

#include <boost/asio/awaitable.hpp>

#include "mcp/tools/context.hpp"
#include "platform/json/json.hpp"
#include "policies/senders/sender_groups.hpp"

// The tools that read and replace the reusable sender groups.
namespace tarn::mcp::tools {

inline constexpr std::string_view kSetSenderGroupsEvent = "mcp-server:set-sender-groups";

// Replaces every group in the sender policy, then tells the interface the groups as given.
void sync_sender_groups(const ToolContext& context,
                        const std::vector<policies::senders::SenderGroupPolicy>& groups);

Json get_sender_groups(const ToolContext& context, const Json& arguments);
// A missing or malformed `groups` is an error, never an empty list. A list that leaves out a
// group an agent or a route uses is refused and changes nothing.
boost::asio::awaitable<Json> set_sender_groups(const ToolContext& context, const Json& arguments);

} // namespace tarn::mcp::tools
