/*
 * Ties the provider operations to the application: it bundles paths, runtime and event sender into
 * a context, then opens database connections and announces changes through that context.
 */
#include "models/providers/provider_management.hpp"

#include <chrono>

#include "database/sessions/openers.hpp"

namespace tarn::models::providers {

// The sender captures its own copy of the handle, so it does not depend on the argument staying
// alive.
ProviderContext provider_context(const platform::shell::AppHandle& app) {
    return ProviderContext{
        .paths = app.paths(),
        .runtime = app.runtime(),
        .emit = [app](std::string_view event, const Json& payload) { app.emit(event, payload); },
    };
}

Result<platform::sqlite::Connection> open_app_db(const ProviderContext& context) {
    return database::sessions::open_app_connection(context.paths,
                                                   {.busy_timeout = std::chrono::seconds(5),
                                                    .create_if_missing = true,
                                                    .foreign_keys = true,
                                                    .journal_mode = std::nullopt});
}

// The event spells the id "providerId", unlike the "provider_id" of the configure input, and
// listeners depend on that spelling.
Json providers_changed_payload(std::string_view action, std::string_view provider_id) {
    return Json{{"action", std::string(action)}, {"providerId", std::string(provider_id)}};
}

void emit_providers_changed(const ProviderContext& context, std::string_view action,
                            std::string_view provider_id) {
    context.emit(kProvidersChangedEvent, providers_changed_payload(action, provider_id));
}

} // namespace tarn::models::providers
