#include "platform/extensions/http.hpp"

#include "platform/extensions/http_body_source.hpp"
#include "platform/extensions/plugin_call.hpp"
#include "platform/shell/stream_urls.hpp"
#include "platform/try.hpp"

namespace tarn::platform::extensions {

namespace {

Result<Json> fetch(Fetches& fetches, const Args& args, const shell::ResolvedAccess& access) {
    TARN_TRY(config, args.required<ClientConfig>("clientConfig"));
    TARN_TRY(key, args.optional<std::string>("key"));
    TARN_TRY(request, fetch_request(config, access));
    TARN_TRY(rid, fetches.fetch(std::move(request), std::move(key)));
    return Json(rid);
}

// A request is named by its id, or by the key the page started it with.
Result<Fetches::Rid> request_rid(const Fetches& fetches, const Args& args) {
    TARN_TRY(key, args.optional<std::string>("key"));
    return key ? fetches.keyed(*key) : args.required<Fetches::Rid>("rid");
}

Result<Json> cancel(Fetches& fetches, const Args& args, bool body) {
    TARN_TRY(rid, body ? args.required<Fetches::Rid>("rid") : request_rid(fetches, args));
    TARN_CHECK(body ? fetches.cancel_body(rid) : fetches.cancel(rid));
    return Json(nullptr);
}

} // namespace

bool HttpPlugin::handle(const shell::AppHandle& app, std::string_view command,
                        shell::Invocation& call, const shell::ResolvedAccess& access) {
    const bool known = command == "fetch" || command == "fetch_send" ||
                       command == "fetch_read_body" || command == "fetch_cancel" ||
                       command == "fetch_cancel_body";
    if (!known) {
        return false;
    }
    const Args args = plugin_args(app, call);
    if (command == "fetch") {
        answer(call.responder, fetch(*fetches_, args, access));
    } else if (command == "fetch_cancel" || command == "fetch_cancel_body") {
        answer(call.responder, cancel(*fetches_, args, command == "fetch_cancel_body"));
    } else if (auto rid = command == "fetch_send" ? request_rid(*fetches_, args)
                                                  : args.required<Fetches::Rid>("rid");
               !rid) {
        call.responder.reject(Json(rid.error()));
    } else if (command == "fetch_send") {
        fetches_->send(*rid,
                       [responder = std::move(call.responder), app,
                        fetches = std::weak_ptr(fetches_)](Result<FetchResponse> response) mutable {
                           if (!response) {
                               responder.reject(Json(response.error()));
                               return;
                           }
                           Json head = fetch_response_json(*response);
                           head["bodyUrl"] = app.stream_urls().publish(
                               std::make_unique<HttpBodySource>(std::move(fetches), response->rid));
                           responder.resolve(head);
                       });
    } else {
        fetches_->read_body(
            *rid, [responder = std::move(call.responder)](Result<http::BodyChunk> chunk) mutable {
                if (chunk) {
                    responder.resolve_bytes(body_chunk_bytes(std::move(*chunk)));
                } else {
                    responder.reject(Json(chunk.error()));
                }
            });
    }
    return true;
}

} // namespace tarn::platform::extensions
