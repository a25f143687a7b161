#include "platform/extensions/http.hpp"

#include <algorithm>

#include "platform/extensions/http_body_source.hpp"
#include "platform/extensions/plugin_call.hpp"
#include "platform/http/media_type.hpp"
#include "platform/shell/stream_urls.hpp"
#include "platform/try.hpp"

namespace tarn::platform::extensions {

namespace {

// Far below the size at which the bridge moves an answer through a URL of its own.
constexpr std::size_t kMaxWholeBody = 64 * 1024;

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

// Whether a head announces a feed of events, which the page takes as they come. Such a body gets
// no URL: WebKit copies the bytes of a URL's response the page has not read yet on every arrival,
// and a fast model stream that outruns the page's rendering then holds the page for up to a
// second. Read chunk by chunk, it never runs ahead of the page.
bool is_event_feed(const http::ResponseHead& head) {
    const auto type = head.header("Content-Type");
    if (!type) {
        return false;
    }
    const std::string media = http::media_type(*type);
    return media == "text/event-stream" || media == "application/x-ndjson";
}

// The head, with a one-time URL for the body (none for an event feed), or with the whole body
// when the page takes one of at most "wholeBodyLimit" bytes and it came with the head.
void send(const shell::AppHandle& app, const std::shared_ptr<Fetches>& fetches, Fetches::Rid rid,
          const Args& args, shell::Responder responder) {
    auto limit = args.optional<std::size_t>("wholeBodyLimit");
    if (!limit) {
        responder.reject(Json(limit.error()));
        return;
    }
    fetches->send(
        rid,
        [responder = std::move(responder), app,
         bodies = std::weak_ptr(fetches)](Result<FetchResponse> response) mutable {
            if (!response) {
                responder.reject(Json(response.error()));
                return;
            }
            Json head = fetch_response_json(*response);
            if (!response->body && !is_event_feed(response->head)) {
                head["bodyUrl"] = app.stream_urls().publish(
                    std::make_unique<HttpBodySource>(std::move(bodies), response->rid));
            }
            responder.resolve(head);
        },
        limit->transform([](std::size_t bytes) { return std::min(bytes, kMaxWholeBody); }));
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
        send(app, fetches_, *rid, args, std::move(call.responder));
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
