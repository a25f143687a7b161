#pragma once

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "mcp/server/local_server_state.hpp"
#include "mcp/server/request_reader.hpp"
#include "mcp/server/response_writer.hpp"
#include "mcp/server/responses.hpp"
#include "mcp/tools/context.hpp"
#include "platform/json/json.hpp"
#include "platform/result.hpp"

// The HTTP face of the local MCP server: the route table, the checks of token, Origin, Host and
// protocol version, and JSON-RPC 2.0 framing with one JSON answer per POST.
namespace tarn::mcp::server {

// What one request may use; both outlive the request.
struct EndpointContext {
    const LocalMcpServerState& server;
    const tools::ToolContext& tools;
};

// The answer to a request that its head settles: another path, a method other than POST, or a
// POST without the token. None for a POST to /mcp with the token: its body is to be read.
std::optional<HttpResponse> answer_from_head(const EndpointContext& context,
                                             const http::request_header<>& head);

// Answers a POST to /mcp that carries the token, its body read within kMaxBodyBytes, through
// `writer`: a saved-data tool's answer from the blocking pool's thread that read it.
boost::asio::awaitable<void> handle_http_mcp(const EndpointContext& context, HttpRequest request,
                                             ResponseWriter& writer);

// The JSON-RPC answer carrying a tools/call result, byte for byte what dumping it as one tree
// writes.
std::string tool_call_body(const Json& id, const Json& result);

// Absent, unreadable or loopback Origin passes; anything else, two Origin headers included, is
// refused.
bool origin_allowed(const http::fields& headers);
// Absent or loopback Host passes (with any port); an empty, malformed or repeated one is refused.
bool host_allowed(const http::fields& headers);
// The mcp-protocol-version header's version, or the refusal message.
Result<std::string> validate_protocol_header(const http::fields& headers);
// The initialize result for the request's params.
Json handle_initialize(const Json& params);

} // namespace tarn::mcp::server
