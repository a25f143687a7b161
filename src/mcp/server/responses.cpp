#include "mcp/server/responses.hpp"

namespace tarn::mcp::server {

HttpResponse empty_response(http::status status, unsigned version) {
    HttpResponse response(status, version);
    response.prepare_payload();
    return response;
}

HttpResponse plain_text_response(http::status status, std::string text, unsigned version) {
    HttpResponse response(status, version);
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.body() = std::move(text);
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
