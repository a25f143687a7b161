/*
 * Answers HTTP requests to the local MCP endpoint in two stages. answer_from_head settles what the
 * head alone can decide: path, method and bearer token. When it answers nothing, the request is an
 * authorized POST whose body can be read and passed to handle_http_mcp, which does not check the
 * token again, so this order must be kept. There answer_request parses the JSON-RPC message,
 * checks origin, host and protocol version, and yields either a finished response or a tool call,
 * whose result goes out through the writer.
 */
#include "mcp/server/endpoint.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "mcp/server/header_text.hpp"
#include "mcp/server/protocol.hpp"
#include "mcp/server/request_reader.hpp"
#include "mcp/tools/catalog.hpp"
#include "mcp/tools/dispatcher.hpp"
#include "platform/json/string_text.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/utf8.hpp"
#include "platform/url/url.hpp"

namespace tarn::mcp::server {

namespace {

namespace asio = boost::asio;

// The IPv6 address is listed with and without brackets, so either form of a parsed URL host
// matches.
constexpr std::array<std::string_view, 4> kLoopbackOriginHosts = {"localhost", "127.0.0.1", "[::1]",
                                                                  "::1"};
// No bare "::1" here: host_of_header accepts an IPv6 address just in brackets.
constexpr std::array<std::string_view, 3> kLoopbackHosts = {"localhost", "127.0.0.1", "[::1]"};
constexpr std::string_view kNotificationPrefix = "notifications/";

// A success response around a result already written as JSON text.
std::string result_text_body(const Json& id, std::string_view result_text) {
    // The result text is inserted unchanged and must already be valid JSON. The doubled braces are
    // fmt's escape for single ones.
    return fmt::format(R"({{"jsonrpc":"2.0","id":{},"result":{}}})", to_json_text(id), result_text);
}

Json result_body(const Json& id, Json result) {
    Json body = Json::object();
    body["jsonrpc"] = "2.0";
    body["id"] = id;
    body["result"] = std::move(result);
    return body;
}

// The host of a Host header value: a name or an IPv6 address in brackets, followed by nothing or
// by ":" and a port. None for anything else.
std::optional<std::string> host_of_header(std::string_view value) {
    // Without a colon, find gives npos and min turns it into the full length. A bracketed address
    // contains colons itself, so its end is taken from the closing bracket instead.
    std::size_t host_end = std::min(value.find(':'), value.size());
    if (value.starts_with('[')) {
        const auto close = value.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        host_end = close + 1;
    }
    const std::string_view port = value.substr(host_end);
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    // A colon and one to five digits. "localhost:3000" splits at 9 into "localhost" and ":3000";
    // "[::1]:80" splits at 5 into "[::1]" and ":80".
    const bool port_ok =
        port.empty() || (port.size() >= 2 && port.size() <= 6 && port.front() == ':' &&
                         std::ranges::all_of(port.substr(1), is_digit));
    if (host_end == 0 || !port_ok) {
        return std::nullopt;
    }
    // Host names ignore case, and the list this is compared with is in lower case.
    return platform::text::ascii_lower(value.substr(0, host_end));
}

HttpResponse unauthorized_post(unsigned version) {
    // The body is not read without the token, so the request's id is not known.
    return json_response(
        http::status::unauthorized,
        json_rpc_error(nullptr, kUnauthorizedCode,
                       "Unauthorized. Include the local MCP bearer token in the Authorization "
                       "header."),
        version);
}

// The token comes first, so a caller without it gets 401 whatever its other headers say. One that
// passes all checks still gets 405, as GET has nothing to serve here.
HttpResponse answer_get(const EndpointContext& context, const http::request_header<>& head) {
    const unsigned version = head.version();
    if (!context.server.authorizes(head)) {
        return empty_response(http::status::unauthorized, version);
    }
    if (!origin_allowed(head) || !host_allowed(head)) {
        return empty_response(http::status::forbidden, version);
    }
    return empty_response(http::status::method_not_allowed, version);
}

} // namespace

std::optional<HttpResponse> answer_from_head(const EndpointContext& context,
                                             const http::request_header<>& head) {
    const std::string_view target(head.target().data(), head.target().size());
    // The query is cut off before the comparison: "/a?b=1" is compared as "/a". Without a "?" the
    // whole target is kept.
    const std::string_view path = target.substr(0, target.find('?'));
    if (path != kMcpPath) {
        return empty_response(http::status::not_found, head.version());
    }
    switch (head.method()) {
    case http::verb::post:
        if (!context.server.authorizes(head)) {
            return unauthorized_post(head.version());
        }
        // Origin and host of a POST are checked later, in answer_request, so that a refusal can
        // carry the request's id.
        return std::nullopt;
    case http::verb::get:
    case http::verb::head:
        return answer_get(context, head);
    default: {
        HttpResponse response = empty_response(http::status::method_not_allowed, head.version());
        response.set(http::field::allow, "GET,HEAD,POST");
        return response;
    }
    }
}

namespace {

// A tool to call: the tools/call request's id, name and arguments.
struct ToolCall {
    Json id;
    std::string name;
    Json arguments;
};

// The answer to a request, or the tool call that makes it.
std::variant<HttpResponse, ToolCall> answer_request(HttpRequest& request) {
    const unsigned version = request.version();
    auto read = read_json_rpc_request(request);
    if (auto* rejection = std::get_if<HttpResponse>(&read)) {
        return std::move(*rejection);
    }
    auto& rpc = std::get<JsonRpcRequest>(read);
    const Json& id = rpc.id;
    if (!origin_allowed(request)) {
        return json_response(
            http::status::forbidden,
            json_rpc_error(id, kForbiddenCode, "Forbidden origin for local MCP server."), version);
    }
    if (!host_allowed(request)) {
        return json_response(
            http::status::forbidden,
            json_rpc_error(id, kForbiddenCode, "Forbidden host for local MCP server."), version);
    }
    // The protocol version is agreed by "initialize" itself, so that request is not held to the
    // version header.
    if (rpc.method != "initialize") {
        if (auto accepted = validate_protocol_header(request); !accepted) {
            return json_response(http::status::bad_request,
                                 json_rpc_error(id, kInvalidRequestCode, accepted.error()),
                                 version);
        }
    }
    if (rpc.method == "initialize") {
        return json_response(http::status::ok, result_body(id, handle_initialize(rpc.params)),
                             version);
    }
    // A notification expects no JSON-RPC answer, so it is acknowledged with 202 and an empty body,
    // and nothing else is done with it.
    if (rpc.method.size() >= kNotificationPrefix.size() &&
        rpc.method.starts_with(kNotificationPrefix)) {
        return empty_response(http::status::accepted, version);
    }
    if (rpc.method == "tools/list") {
        return json_text_response(http::status::ok, result_text_body(id, tools::get_tools_text()),
                                  version);
    }
    // Nothing is refused here: a missing or non-string name becomes an empty one, missing
    // arguments become an empty object, and arguments of another type are passed on as they came.
    // The tool dispatcher receives them in that form.
    if (rpc.method == "tools/call") {
        const Json& params = rpc.params;
        std::string name;
        Json arguments = Json::object();
        if (params.is_object()) {
            if (const auto found = params.find("name");
                found != params.end() && found->is_string()) {
                name = found->get<std::string>();
            }
            if (const auto found = params.find("arguments"); found != params.end()) {
                arguments = *found;
            }
        }
        // `id` refers to rpc.id, so this move has to be the last use of it on this path.
        return ToolCall{
            .id = std::move(rpc.id), .name = std::move(name), .arguments = std::move(arguments)};
    }
    // The HTTP exchange itself succeeded, so the status is 200 and the error is in the JSON-RPC
    // body.
    return json_response(
        http::status::ok,
        json_rpc_error(id, kMethodNotFoundCode, fmt::format("Method not found: {}", rpc.method)),
        version);
}

} // namespace

asio::awaitable<void> handle_http_mcp(const EndpointContext& context, HttpRequest request,
                                      ResponseWriter& writer) {
    auto answer = answer_request(request);
    if (auto* response = std::get_if<HttpResponse>(&answer)) {
        writer.start(std::move(*response));
        co_return;
    }
    auto& call = std::get<ToolCall>(answer);
    const unsigned version = request.version();
    // Captures `call`, `version` and `writer` by reference, which holds because the tool call is
    // awaited in this same frame. Name and arguments are moved out of `call` below, but its id
    // stays for this answer.
    const tools::ResultSink write_answer = [&](const Json& result) {
        writer.start(
            json_text_response(http::status::ok, tool_call_body(call.id, result), version));
    };
    co_await tools::run_tool_call(context.tools, std::move(call.name), std::move(call.arguments),
                                  write_answer);
}

// With id 7 and an empty object as result this gives {"jsonrpc":"2.0","id":7,"result":{}}. A
// string id keeps its quotes.
std::string tool_call_body(const Json& id, const Json& result) {
    // A result's text is most of the answer: its escapes are written in runs, at once.
    std::string body = fmt::format(R"({{"jsonrpc":"2.0","id":{},"result":)", to_json_text(id));
    platform::json::append_json_text(body, result);
    body += '}';
    return body;
}

bool origin_allowed(const http::fields& headers) {
    // With several Origin headers it would be unclear which one counts, so they are refused
    // together.
    if (headers.count(http::field::origin) > 1) {
        return false;
    }
    const auto value = visible_header(headers, "origin");
    // Clients other than browsers commonly send no Origin, so its absence is accepted.
    if (!value) {
        return true;
    }
    const auto origin = platform::url::parse(*value);
    if (!origin || !origin->host || origin->host->empty()) {
        return false;
    }
    return std::ranges::find(kLoopbackOriginHosts, *origin->host) != kLoopbackOriginHosts.end();
}

bool host_allowed(const http::fields& headers) {
    const auto found = headers.find(http::field::host);
    // HTTP/1.0 requests may come without a Host header, so a missing one passes; one that is
    // present must name a loopback host.
    if (found == headers.end()) {
        return true;
    }
    if (headers.count(http::field::host) > 1) {
        return false;
    }
    const auto host =
        host_of_header(trim_header(std::string_view(found->value().data(), found->value().size())));
    return host && std::ranges::find(kLoopbackHosts, *host) != kLoopbackHosts.end();
}

// A missing or blank header means the default version, not an error. answer_request uses just
// whether this succeeds, not the version it gives.
Result<std::string> validate_protocol_header(const http::fields& headers) {
    const auto value = visible_header(headers, "mcp-protocol-version");
    const std::string_view version = value ? trim_header(*value) : std::string_view();
    if (version.empty()) {
        return std::string(kDefaultHttpProtocolVersion);
    }
    return validate_negotiated_protocol_version(McpTransport::StreamableHttp, version);
}

Json handle_initialize(const Json& params) {
    std::string offered;
    if (params.is_object()) {
        if (const auto found = params.find("protocolVersion");
            found != params.end() && found->is_string()) {
            offered = std::string(
                platform::text::trim_unicode_whitespace(found->get_ref<const std::string&>()));
        }
    }
    // A supported offer is echoed back. A missing, non-string or unsupported one gets the latest
    // version instead of an error, which leaves the client to decide whether to go on.
    const auto versions = supported_protocol_versions(McpTransport::StreamableHttp);
    const bool known = std::ranges::find(versions, offered) != versions.end();
    Json result = Json::object();
    // The empty object declares that tools are offered, without any optional feature of that
    // capability.
    result["capabilities"] = Json{{"tools", Json::object()}};
    result["protocolVersion"] = known ? offered : std::string(kLatestProtocolVersion);
    Json server_info = Json::object();
    server_info["name"] = "Vesk Tarn";
    server_info["version"] = "0.12.0";
    result["serverInfo"] = std::move(server_info);
    return result;
}

} // namespace tarn::mcp::server
