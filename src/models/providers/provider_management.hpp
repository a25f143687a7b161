#pragma once

#include <functional>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "platform/json/json.hpp"
#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/paths.hpp"
#include "platform/sqlite/connection.hpp"

// The model-provider records: rows of `providers` and `provider_custom_models` in the application
// database, their API keys in the keychain, and the event that tells the interface of changes.
namespace tarn::models::providers {

inline constexpr std::string_view kProvidersChangedEvent = "mcp-server:providers-changed";

// What the provider operations use of the application. The referenced objects outlive it.
struct ProviderContext {
    const platform::shell::AppPaths& paths;
    platform::runtime::Runtime& runtime;
    // Sends an event to every window.
    std::function<void(std::string_view event, const Json& payload)> emit;
};

ProviderContext provider_context(const platform::shell::AppHandle& app);

// A new connection of the caller's own: file created when missing, foreign keys enforced, 5 s
// busy timeout, journal mode unchanged. Errors: those of open_app_connection.
Result<platform::sqlite::Connection> open_app_db(const ProviderContext& context);

// {"action": action, "providerId": provider_id}.
Json providers_changed_payload(std::string_view action, std::string_view provider_id);
void emit_providers_changed(const ProviderContext& context, std::string_view action,
                            std::string_view provider_id);

// Creates, updates or deletes one provider as the argument object's "action" says. Create and
// update answer the provider's snapshot (or null), delete {"deleted": true, "id", "name"}. The
// API key goes to the keychain, never to the database; no answer, error or event carries it.
boost::asio::awaitable<Result<Json>> configure_provider(const ProviderContext& context, Json input);

} // namespace tarn::models::providers
