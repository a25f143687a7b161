/*
 * Answers page requests under the application's own scheme, from one-time stream URLs or from the
 * embedded assets. on_request() picks the source by path prefix, and both routes end in finish()
 * or not_found(). A timer started at registration drops expired stream URLs for as long as the
 * AppCore exists.
 */
#include "platform/shell/asset_scheme.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "platform/shell/app_core.hpp"
#include "platform/shell/assets.hpp"
#include "platform/shell/bridge.hpp"
#include "platform/shell/source_stream.hpp"
#include "platform/shell/stream_urls.hpp"

namespace tarn::platform::shell {

namespace {

constexpr guint kStreamSweepSeconds = 10;

// Takes over the caller's reference to `stream`. The response holds its own, so the stream lives
// until WebKit has finished with it.
void finish(WebKitURISchemeRequest* request, GInputStream* stream, gint64 length,
            const char* content_type) {
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_content_type(response, content_type);
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

GInputStream* bytes_input_stream(std::string bytes) {
    // Moving the string to the heap lets GBytes use its buffer without a copy. The free function
    // deletes it when the last GBytes reference goes, which may be long after this function
    // returns.
    auto* owned = new std::string(std::move(bytes));
    GBytes* data = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer text) { delete static_cast<std::string*>(text); },
        owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
    g_bytes_unref(data);
    return stream;
}

void not_found(WebKitURISchemeRequest* request, const char* path) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s not found", path);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void serve_stream(WebKitURISchemeRequest* request, StreamBody body) {
    constexpr const char* kType = "application/octet-stream";
    if (auto* bytes = std::get_if<std::string>(&body)) {
        // Taken before the string is moved away on the next line.
        const auto length = static_cast<gint64>(bytes->size());
        finish(request, bytes_input_stream(std::move(*bytes)), length, kType);
    } else {
        // The size of a source is not known in advance, and -1 tells WebKit so.
        finish(request, source_input_stream(std::move(std::get<1>(body))), -1, kType);
    }
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
    auto& core = *static_cast<AppCore*>(data);
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    const char* path = raw_path != nullptr ? raw_path : "/";
    // Stream paths are settled here, found or not, and never reach the asset lookup. An unknown or
    // already taken stream URL therefore ends in an error, not in some page.
    if (std::string_view(path).starts_with(kStreamPathPrefix)) {
        if (auto body = core.stream_urls.take(path)) {
            serve_stream(request, std::move(*body));
        } else {
            not_found(request, path);
        }
        return;
    }
    auto asset = core.context.resolve_asset(path);
    if (!asset) {
        not_found(request, path);
        return;
    }
    // The length is read before the bytes are moved into the stream. The content type stays in
    // `asset`, which outlives the call.
    const auto length = static_cast<gint64>(asset->bytes.size());
    finish(request, bytes_input_stream(std::move(asset->bytes)), length,
           asset->content_type.c_str());
}

} // namespace

// Requires core.web_context to be set and the core to be owned by a shared_ptr, otherwise the weak
// pointer made below is empty and the sweep stops at its first run. The request callback gets a
// plain reference to the core.
void register_app_scheme(AppCore& core) {
    const std::string scheme(kAppScheme);
    webkit_web_context_register_uri_scheme(core.web_context, scheme.c_str(), on_request, &core,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(core.web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    // One-time URLs the page never requests go when their lifetime passes, also while idle. The
    // sweep ends with the application.
    g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, kStreamSweepSeconds,
        [](gpointer data) -> gboolean {
            // The timer holds only a weak pointer, so it does not keep the core alive. Once the
            // core is gone, G_SOURCE_REMOVE ends the timer and GLib calls the last lambda, which
            // deletes the weak pointer.
            auto owner = static_cast<std::weak_ptr<AppCore>*>(data)->lock();
            if (!owner) {
                return G_SOURCE_REMOVE;
            }
            owner->stream_urls.drop_expired();
            return G_SOURCE_CONTINUE;
        },
        new std::weak_ptr<AppCore>(core.weak_from_this()),
        [](gpointer data) { delete static_cast<std::weak_ptr<AppCore>*>(data); });
}

} // namespace tarn::platform::shell
