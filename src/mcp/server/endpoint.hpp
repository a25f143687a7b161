#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "mcp/server/local_server_state.hpp"
#include "mcp/tools/context.hpp"
#include "platform/json/json.hpp"
#include "platform/result.hpp"

// The HTTP face of the local MCP server: the route table, the checks of token, Origin, Host and
// protocol version, and JSON-RPC 2.0 framing with one JSON answer per POST.
namespace tarn::mcp::server {

namespace http = boost::beast::http;

using HttpRequest = http::request<http::string_body>;
using HttpResponse = http::response<http::string_body>;

inline constexpr std::size_t kMaxBodyBytes = 2 * 1024 * 1024;

// What one request may use; both outlive the request.
struct EndpointContext {
    const LocalMcpServerState& server;
    const tools::ToolContext& tools;
};

// Answers one whole request (its body already read within kMaxBodyBytes).
boost::asio::awaitable<HttpResponse> handle_http_request(const EndpointContext& context,
                                                         HttpRequest request);

// A plain-text answer (body rejections and the like).
HttpResponse plain_text_response(http::status status, std::string text, unsigned version);

// Absent, unreadable or loopback Origin passes; anything else is refused.
bool origin_allowed(const http::fields& headers);
// Absent or loopback Host passes (with any port).
bool host_allowed(const http::fields& headers);
// The mcp-protocol-version header's version, or the refusal message.
Result<std::string> validate_protocol_header(const http::fields& headers);
// The initialize result for the request's params.
Json handle_initialize(const Json& params);

} // namespace tarn::mcp::server
