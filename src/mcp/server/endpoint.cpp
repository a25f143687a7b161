#include "mcp/server/endpoint.hpp"

#include <algorithm>
#include <array>
#include <variant>

#include <fmt/format.h>

#include "mcp/server/header_text.hpp"
#include "mcp/server/protocol.hpp"
#include "mcp/tools/catalog.hpp"
#include "mcp/tools/dispatcher.hpp"
#include "platform/json/record.hpp"
#include "platform/text/utf8.hpp"
#include "platform/url/url.hpp"

namespace tarn::mcp::server {

namespace {

namespace asio = boost::asio;

constexpr std::array<std::string_view, 4> kLoopbackOriginHosts = {"localhost", "127.0.0.1", "[::1]",
                                                                  "::1"};
constexpr std::array<std::string_view, 3> kLoopbackHosts = {"localhost", "127.0.0.1", "[::1]"};
constexpr std::string_view kNotificationPrefix = "notifications/";

constexpr int kUnauthorizedCode = -32001;
constexpr int kForbiddenCode = -32002;
constexpr int kInvalidRequestCode = -32600;
constexpr int kMethodNotFoundCode = -32601;

struct JsonRpcRequest {
    Json id;
    std::string method;
    Json params;
};

HttpResponse empty_response(http::status status, unsigned version) {
    HttpResponse response(status, version);
    response.prepare_payload();
    return response;
}

HttpResponse json_text_response(http::status status, std::string body, unsigned version) {
    HttpResponse response(status, version);
    response.set(http::field::content_type, "application/json");
    response.body() = std::move(body);
    response.prepare_payload();
    return response;
}

HttpResponse json_response(http::status status, const Json& body, unsigned version) {
    return json_text_response(status, to_json_text(body), version);
}

// A success response around a result already written as JSON text.
std::string result_text_body(const Json& id, std::string_view result_text) {
    return fmt::format(R"({{"jsonrpc":"2.0","id":{},"result":{}}})", to_json_text(id), result_text);
}

Json result_body(const Json& id, Json result) {
    Json body = Json::object();
    body["jsonrpc"] = "2.0";
    body["id"] = id;
    body["result"] = std::move(result);
    return body;
}

Json json_rpc_error(const Json& id, int code, std::string_view message) {
    Json error = Json::object();
    error["code"] = code;
    error["message"] = std::string(message);
    Json body = Json::object();
    body["jsonrpc"] = "2.0";
    body["id"] = id;
    body["error"] = std::move(error);
    return body;
}

std::string lower_ascii(std::string_view text) {
    std::string lowered(text);
    std::ranges::transform(lowered, lowered.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return lowered;
}

// application/json or application/<anything>+json, parameters allowed.
bool is_json_content_type(const http::fields& headers) {
    const auto value = visible_header(headers, "content-type");
    if (!value) {
        return false;
    }
    const std::string media = lower_ascii(trim_header(value->substr(0, value->find(';'))));
    const auto slash = media.find('/');
    if (slash == std::string::npos || media.substr(0, slash) != "application") {
        return false;
    }
    const std::string_view subtype = std::string_view(media).substr(slash + 1);
    return subtype == "json" || (subtype.size() > 5 && subtype.ends_with("+json"));
}

// The body read as a JSON-RPC request, or the framework-style plain-text rejection.
std::variant<JsonRpcRequest, HttpResponse> read_json_rpc_request(const HttpRequest& request) {
    const unsigned version = request.version();
    if (!is_json_content_type(request)) {
        return plain_text_response(http::status::unsupported_media_type,
                                   "Expected request with `Content-Type: application/json`",
                                   version);
    }
    Json body;
    try {
        body = Json::parse(request.body());
    } catch (const Json::parse_error& error) {
        return plain_text_response(
            http::status::bad_request,
            fmt::format("Failed to parse the request body as JSON: {}", error.what()), version);
    }
    const auto unprocessable = [version](std::string reason) {
        return plain_text_response(
            http::status::unprocessable_entity,
            fmt::format("Failed to deserialize the JSON body into the target type: {}", reason),
            version);
    };
    if (!body.is_object()) {
        return unprocessable(json::mismatch(body, "struct JsonRpcRequest"));
    }
    for (const char* key : {"jsonrpc", "method"}) {
        const auto found = body.find(key);
        if (found == body.end()) {
            return unprocessable(fmt::format("missing field `{}`", key));
        }
        if (!found->is_string()) {
            return unprocessable(fmt::format("{}: {}", key, json::mismatch(*found, "a string")));
        }
    }
    const auto member = [&body](const char* key) {
        const auto found = body.find(key);
        return found == body.end() ? Json(nullptr) : *found;
    };
    return JsonRpcRequest{
        .id = member("id"),
        .method = body["method"].get<std::string>(),
        .params = member("params"),
    };
}

// The host of a Host header value, without its port.
std::string host_without_port(std::string_view value) {
    if (value.starts_with('[')) {
        const auto close = value.find(']');
        return lower_ascii(
            value.substr(0, close == std::string_view::npos ? value.size() : close + 1));
    }
    return lower_ascii(value.substr(0, value.find(':')));
}

asio::awaitable<HttpResponse> handle_post(const EndpointContext& context, HttpRequest request) {
    const unsigned version = request.version();
    auto read = read_json_rpc_request(request);
    if (auto* rejection = std::get_if<HttpResponse>(&read)) {
        co_return std::move(*rejection);
    }
    auto& rpc = std::get<JsonRpcRequest>(read);
    const Json& id = rpc.id;
    if (!context.server.authorizes(request)) {
        co_return json_response(
            http::status::unauthorized,
            json_rpc_error(id, kUnauthorizedCode,
                           "Unauthorized. Include the local MCP bearer token in the Authorization "
                           "header."),
            version);
    }
    if (!origin_allowed(request)) {
        co_return json_response(
            http::status::forbidden,
            json_rpc_error(id, kForbiddenCode, "Forbidden origin for local MCP server."), version);
    }
    if (!host_allowed(request)) {
        co_return json_response(
            http::status::forbidden,
            json_rpc_error(id, kForbiddenCode, "Forbidden host for local MCP server."), version);
    }
    if (rpc.method != "initialize") {
        if (auto accepted = validate_protocol_header(request); !accepted) {
            co_return json_response(http::status::bad_request,
                                    json_rpc_error(id, kInvalidRequestCode, accepted.error()),
                                    version);
        }
    }
    if (rpc.method == "initialize") {
        co_return json_response(http::status::ok, result_body(id, handle_initialize(rpc.params)),
                                version);
    }
    if (rpc.method.size() >= kNotificationPrefix.size() &&
        rpc.method.starts_with(kNotificationPrefix)) {
        co_return empty_response(http::status::accepted, version);
    }
    if (rpc.method == "tools/list") {
        co_return json_text_response(http::status::ok,
                                     result_text_body(id, tools::get_tools_text()), version);
    }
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
        Json result =
            co_await tools::handle_tool_call(context.tools, std::move(name), std::move(arguments));
        co_return json_response(http::status::ok, result_body(id, std::move(result)), version);
    }
    co_return json_response(
        http::status::ok,
        json_rpc_error(id, kMethodNotFoundCode, fmt::format("Method not found: {}", rpc.method)),
        version);
}

HttpResponse handle_get(const EndpointContext& context, const HttpRequest& request) {
    const unsigned version = request.version();
    if (!context.server.authorizes(request)) {
        return empty_response(http::status::unauthorized, version);
    }
    if (!origin_allowed(request) || !host_allowed(request)) {
        return empty_response(http::status::forbidden, version);
    }
    return empty_response(http::status::method_not_allowed, version);
}

} // namespace

HttpResponse plain_text_response(http::status status, std::string text, unsigned version) {
    HttpResponse response(status, version);
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.body() = std::move(text);
    response.prepare_payload();
    return response;
}

bool origin_allowed(const http::fields& headers) {
    const auto value = visible_header(headers, "origin");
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
    if (found == headers.end()) {
        return true;
    }
    const std::string host = host_without_port(
        trim_header(std::string_view(found->value().data(), found->value().size())));
    return std::ranges::find(kLoopbackHosts, host) != kLoopbackHosts.end();
}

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
    const auto versions = supported_protocol_versions(McpTransport::StreamableHttp);
    const bool known = std::ranges::find(versions, offered) != versions.end();
    Json result = Json::object();
    result["capabilities"] = Json{{"tools", Json::object()}};
    result["protocolVersion"] = known ? offered : std::string(kLatestProtocolVersion);
    Json server_info = Json::object();
    server_info["name"] = "Vesk Tarn";
    server_info["version"] = "0.12.0";
    result["serverInfo"] = std::move(server_info);
    return result;
}

asio::awaitable<HttpResponse> handle_http_request(const EndpointContext& context,
                                                  HttpRequest request) {
    const std::string_view target(request.target().data(), request.target().size());
    const std::string_view path = target.substr(0, target.find('?'));
    if (path != kMcpPath) {
        co_return empty_response(http::status::not_found, request.version());
    }
    switch (request.method()) {
    case http::verb::post: {
        HttpResponse response = co_await handle_post(context, std::move(request));
        co_return response;
    }
    case http::verb::get:
    case http::verb::head:
        co_return handle_get(context, request);
    default: {
        HttpResponse response = empty_response(http::status::method_not_allowed, request.version());
        response.set(http::field::allow, "GET,HEAD,POST");
        co_return response;
    }
    }
}

} // namespace tarn::mcp::server
