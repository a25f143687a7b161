#include "platform/shell/asset_scheme.hpp"

#include <string>

#include "platform/shell/app_core.hpp"
#include "platform/shell/assets.hpp"
#include "platform/shell/bridge.hpp"

namespace tarn::platform::shell {

namespace {

void on_request(WebKitURISchemeRequest* request, gpointer data) {
    auto& core = *static_cast<AppCore*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto asset = core.context.resolve_asset(path != nullptr ? path : "/");
    if (!asset) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s not found",
                                    path != nullptr ? path : "/");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const auto length = static_cast<gint64>(asset->bytes.size());
    auto* owned = new std::string(std::move(asset->bytes));
    GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                               [](gpointer text) { delete static_cast<std::string*>(text); },
                                               owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

}  // namespace

void register_app_scheme(AppCore& core) {
    const std::string scheme(kAppScheme);
    webkit_web_context_register_uri_scheme(core.web_context, scheme.c_str(), on_request, &core,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(core.web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace tarn::platform::shell
