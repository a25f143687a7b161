/*
 * Answers MCP messages posted to "/mcp", with scripted faults chosen by the name of the called
 * tool. handle() deals with session closes, notifications, "initialize" and "tools/list" itself
 * and passes whatever else carries an id to call_tool(). The counters and flags changed while
 * serving are atomics, so no lock is needed. Session ids are handed out but not checked on later
 * requests; an expired session is played by the tools that answer 404.
 */
#include "fakes/fake_mcp_http_server.hpp"

#include <fmt/format.h>

namespace tarn::testing {

namespace {

// The names "tools/list" offers. Each but "echo" has its own branch in call_tool(); a name without
// one is answered as an echo.
const char* const kTools[] = {"echo",     "streamed", "expire_once", "expire_always", "bad_frame",
                              "not_json", "fail",     "fail_loudly", "hang"};

std::string answer(const Json& message, const Json& result) {
    return to_json_text(Json{{"jsonrpc", "2.0"}, {"id", message.at("id")}, {"result", result}});
}

Json text_result(const std::string& text) {
    return Json{{"content", Json::array({{{"type", "text"}, {"text", text}}})}};
}

} // namespace

FakeMcpHttpServer::FakeMcpHttpServer(std::string protocol_version)
    : protocol_version_(std::move(protocol_version)) {
    server_.route("/mcp", [this](const HttpRequestSeen& request, HttpReply& reply) {
        handle(request, reply);
    });
}

std::vector<std::string> FakeMcpHttpServer::methods() const {
    std::vector<std::string> methods;
    for (const auto& request : server_.requests()) {
        methods.push_back(request.method == "POST"
                              ? Json::parse(request.body).at("method").get<std::string>()
                              : request.method);
    }
    return methods;
}

void FakeMcpHttpServer::handle(const HttpRequestSeen& request, HttpReply& reply) {
    if (request.method == "DELETE") {
        reply.send(delete_status_, "");
        return;
    }
    // Parsed after the DELETE case, because a session close carries no JSON-RPC message.
    const Json message = Json::parse(request.body);
    const auto method = message.at("method").get<std::string>();
    if (!message.contains("id")) {
        reply.send(202, "");
        return;
    }
    if (method == "initialize") {
        const auto session = fmt::format("session-{}", ++sessions_);
        reply.send(200,
                   answer(message, {{"protocolVersion", protocol_version_},
                                    {"capabilities", Json::object()},
                                    {"serverInfo", {{"name", "fake"}, {"version", "1"}}}}),
                   {{"Content-Type", "application/json"}, {"mcp-session-id", session}});
        return;
    }
    if (method == "tools/list") {
        Json tools = Json::array();
        for (const auto* name : kTools) {
            tools.push_back({{"name", name}, {"inputSchema", {{"type", "object"}}}});
        }
        reply.send(200, answer(message, {{"tools", tools}}),
                   {{"Content-Type", "application/json"}});
        return;
    }
    call_tool(message, reply);
}

void FakeMcpHttpServer::call_tool(const Json& message, HttpReply& reply) {
    const auto tool = message.at("params").at("name").get<std::string>();
    // Built before the tool is looked at, so a call to any tool must carry "arguments", or at()
    // throws.
    const Json echoed = text_result(to_json_text(message.at("params").at("arguments")));
    if (tool == "expire_always") {
        reply.send(404, "");
        return;
    }
    // exchange() sets the flag and returns its old value in one step, so of several calls at once
    // exactly one gets the 404. The name is compared first, which keeps other tools from using it
    // up. The flag is never reset, not even by a new session.
    if (tool == "expire_once" && !expired_once_.exchange(true)) {
        reply.send(404, "Session not found");
        return;
    }
    if (tool == "streamed") {
        const auto progress = to_json_text(
            Json{{"jsonrpc", "2.0"}, {"method", "notifications/progress"}, {"params", {}}});
        reply.send(
            200,
            fmt::format("event: message\r\ndata: {}\r\n\r\nevent: message\r\ndata: {}\r\n\r\n",
                        progress, answer(message, echoed)),
            {{"Content-Type", "Text/Event-Stream; charset=utf-8"}});
        return;
    }
    if (tool == "bad_frame") {
        // The blank line completes the event, so the client receives a whole event whose data
        // breaks off inside the JSON.
        reply.send(200, "data: {\"jsonrpc\":\"2.0\",\n\n", {{"Content-Type", "text/event-stream"}});
        return;
    }
    if (tool == "not_json") {
        reply.send(200, "oops", {{"Content-Type", "application/json"}});
        return;
    }
    if (tool == "fail") {
        reply.send(500, "Internal Error\n");
        return;
    }
    if (tool == "fail_loudly") {
        reply.send(500, std::string(50 << 20, 'x'));
        return;
    }
    if (tool == "hang") {
        reply.hold_until_closed();
        return;
    }
    reply.send(200, answer(message, echoed), {{"Content-Type", "application/json"}});
}

} // namespace tarn::testing
