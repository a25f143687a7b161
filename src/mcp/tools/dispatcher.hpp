#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>

#include "mcp/tools/context.hpp"
#include "platform/json/json.hpp"

namespace tarn::mcp::tools {

// Runs the tool named exactly `name` and answers its tool result. Never fails: an unknown name
// and every tool failure are error results.
boost::asio::awaitable<Json> handle_tool_call(const ToolContext& context, std::string name,
                                              Json arguments);

} // namespace tarn::mcp::tools
