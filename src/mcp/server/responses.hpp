#pragma once

#include <string>
#include <string_view>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "platform/json/json.hpp"

// The HTTP answers of the local MCP server and the JSON-RPC 2.0 error framing.
namespace tarn::mcp::server {

namespace http = boost::beast::http;

using HttpRequest = http::request<http::string_body>;
using HttpResponse = http::response<http::string_body>;

inline constexpr int kUnauthorizedCode = -32001;
inline constexpr int kForbiddenCode = -32002;
inline constexpr int kInvalidRequestCode = -32600;
inline constexpr int kMethodNotFoundCode = -32601;

HttpResponse empty_response(http::status status, unsigned version);
// A plain-text answer (body rejections and the like).
HttpResponse plain_text_response(http::status status, std::string text, unsigned version);
HttpResponse json_text_response(http::status status, std::string body, unsigned version);
HttpResponse json_response(http::status status, const Json& body, unsigned version);

// {"jsonrpc":"2.0","id":…,"error":{"code":…,"message":…}}
Json json_rpc_error(const Json& id, int code, std::string_view message);

} // namespace tarn::mcp::server
