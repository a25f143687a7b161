#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "fakes/http_server.hpp"
#include "platform/json/json.hpp"

namespace tarn::testing {

// A Streamable HTTP MCP server on loopback for what real servers cannot be made to do. It hands
// out a new session id ("session-1", "session-2", ...) for every "initialize", answers
// notifications with 202 and lists one tool per behaviour; "tools/call" does what the tool's
// name says:
//   echo           a JSON answer whose text is the arguments
//   streamed       an event stream: a progress notification event, then the answer
//   expire_once    404 the first time it is called, then as echo
//   expire_always  404 every time
//   bad_frame      an event stream whose data is cut-off JSON
//   not_json       200 with a JSON content type and a body that is not JSON
//   fail           500 with the body "Internal Error"
//   fail_loudly    500 with a 50 MB body
//   hang           never answers
class FakeMcpHttpServer {
public:
    // `protocol_version`: what "initialize" answers with.
    explicit FakeMcpHttpServer(std::string protocol_version = "2025-11-25");

    std::string url() const { return server_.url("/mcp"); }
    // The status DELETE is answered with.
    void set_delete_status(int status) { delete_status_ = status; }

    std::vector<HttpRequestSeen> requests() const { return server_.requests(); }
    // The JSON-RPC methods posted, in order ("DELETE" for a session close).
    std::vector<std::string> methods() const;

private:
    void handle(const HttpRequestSeen& request, HttpReply& reply);
    void call_tool(const Json& message, HttpReply& reply);

    std::string protocol_version_;
    std::atomic<int> delete_status_{200};
    std::atomic<int> sessions_{0};
    std::atomic<bool> expired_once_{false};
    LoopbackHttpServer server_;
};

} // namespace tarn::testing
