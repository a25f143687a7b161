#include "mcp/server/request_reader.hpp"

#include <fmt/format.h>

#include "mcp/server/header_text.hpp"
#include "platform/http/media_type.hpp"
#include "platform/json/record.hpp"
#include "platform/json/strict_parse.hpp"

namespace tarn::mcp::server {

namespace {

// application/json or application/<anything>+json, parameters allowed.
bool is_json_content_type(const http::fields& headers) {
    const auto value = visible_header(headers, "content-type");
    if (!value) {
        return false;
    }
    const std::string media = platform::http::media_type(*value);
    const auto slash = media.find('/');
    if (slash == std::string::npos || media.substr(0, slash) != "application") {
        return false;
    }
    const std::string_view subtype = std::string_view(media).substr(slash + 1);
    return subtype == "json" || (subtype.size() > 5 && subtype.ends_with("+json"));
}

} // namespace

std::variant<JsonRpcRequest, HttpResponse> read_json_rpc_request(const HttpRequest& request) {
    const unsigned version = request.version();
    if (!is_json_content_type(request)) {
        return plain_text_response(http::status::unsupported_media_type,
                                   "Expected request with `Content-Type: application/json`",
                                   version);
    }
    auto parsed = json::parse_bounded(request.body());
    if (!parsed && parsed.error().fault == json::ParseFault::NumberTooLarge) {
        // Well-formed, so the client hears JSON-RPC; its id cannot be read back.
        return json_response(
            http::status::bad_request,
            json_rpc_error(nullptr, kInvalidRequestCode,
                           fmt::format("Invalid request: {}", parsed.error().message)),
            version);
    }
    if (!parsed) {
        return plain_text_response(
            http::status::bad_request,
            fmt::format("Failed to parse the request body as JSON: {}", parsed.error().message),
            version);
    }
    Json& body = *parsed;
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
        return found == body.end() ? Json(nullptr) : std::move(*found);
    };
    return JsonRpcRequest{
        .id = member("id"),
        .method = body["method"].get<std::string>(),
        .params = member("params"),
    };
}

} // namespace tarn::mcp::server
