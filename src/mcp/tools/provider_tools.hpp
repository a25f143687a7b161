#pragma once

#include <boost/asio/awaitable.hpp>

#include "mcp/tools/context.hpp"
#include "platform/json/json.hpp"

// The model-provider tools, thin over the provider records.
namespace tarn::mcp::tools {

boost::asio::awaitable<Json> list_providers(const ToolContext& context, const Json& arguments);
// Holds the database write gate for the provider change.
boost::asio::awaitable<Json> configure_provider(const ToolContext& context, const Json& arguments);

} // namespace tarn::mcp::tools
