#pragma once

#include <cstddef>
#include <string>
#include <variant>

#include "mcp/server/responses.hpp"
#include "platform/json/json.hpp"

// The body of a POST to the local MCP server read as one JSON-RPC request.
namespace tarn::mcp::server {

// Longer bodies are refused before they are read whole.
inline constexpr std::size_t kMaxBodyBytes = 2 * 1024 * 1024;

struct JsonRpcRequest {
    // null when absent.
    Json id;
    std::string method;
    // null when absent.
    Json params;
};

// The request, or its rejection: plain text as an HTTP framework words it (415 without a JSON
// content type, 400 for text that is not JSON or nests too deep, 422 when it is not an object with
// string "jsonrpc" and "method"), or a JSON-RPC error with a null id when a number in the body is
// beyond the range of a double.
std::variant<JsonRpcRequest, HttpResponse> read_json_rpc_request(const HttpRequest& request);

} // namespace tarn::mcp::server
