#pragma once

#include <functional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "mcp/tools/context.hpp"
#include "platform/json/json.hpp"

namespace tarn::mcp::tools {

// Takes a tool result on the thread that made it.
using ResultSink = std::function<void(const Json& result)>;

// Runs the tool named exactly `name` and hands its tool result to `sink`, on the blocking pool's
// thread for a tool that blocks on the database (its answer is written from there, without a
// wake-up of another thread), on the caller's otherwise. Never fails: an unknown name and every
// tool failure are error results.
boost::asio::awaitable<void> run_tool_call(const ToolContext& context, std::string name,
                                           Json arguments, const ResultSink& sink);

} // namespace tarn::mcp::tools
