#include "mcp/server/responses.hpp"

namespace tarn::mcp::server {

HttpResponse empty_response(http::status status, unsigned version) {
    HttpResponse response(status, version);
    response.prepare_payload();
    return response;
}

namespace {

HttpResponse body_response(http::status status, std::string_view content_type, std::string body,
                           unsigned version) {
    HttpResponse response(status, version);
    response.set(http::field::content_type, content_type);
    response.body() = std::move(body);
    response.prepare_payload();
    return response;
}

} // namespace

HttpResponse plain_text_response(http::status status, std::string text, unsigned version) {
    return body_response(status, "text/plain; charset=utf-8", std::move(text), version);
}

HttpResponse json_text_response(http::status status, std::string body, unsigned version) {
    return body_response(status, "application/json", std::move(body), version);
}

HttpResponse json_response(http::status status, const Json& body, unsigned version) {
    return json_text_response(status, to_json_text(body), version);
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

} // namespace tarn::mcp::server
