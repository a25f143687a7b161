// The local MCP server's request reader: bytes as a client sends them, read as one HTTP request
// within the server's limits, its body then read as a JSON-RPC request and answered as the server
// writes answers.

#include <cstddef>
#include <cstdint>
#include <variant>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/parser.hpp>

#include "mcp/server/request_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarn::mcp::server;
    http::request_parser<http::string_body> parser;
    parser.header_limit(64 * 1024);
    parser.body_limit(kMaxBodyBytes);
    parser.eager(true);
    boost::system::error_code error;
    parser.put(boost::asio::buffer(data, size), error);
    if (!error && !parser.is_done()) {
        parser.put_eof(error);
    }
    if (error || !parser.is_done()) {
        return 0;
    }
    const HttpRequest request = parser.release();
    const auto read = read_json_rpc_request(request);
    if (const auto* rpc = std::get_if<JsonRpcRequest>(&read)) {
        (void)tarn::to_json_text(json_rpc_error(rpc->id, kMethodNotFoundCode, rpc->method));
        (void)tarn::to_json_text(rpc->params);
    }
    return 0;
}
