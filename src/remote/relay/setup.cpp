/*
 * Registers the relay's two shared objects with the application; the client state needs the
 * application log to be managed first, since it fetches it here.
 */
#include "remote/relay/setup.hpp"

#include "app_log/state.hpp"
#include "remote/relay/activity.hpp"
#include "remote/relay/state.hpp"

namespace tarn::remote::relay {

void manage_relay_activity(platform::shell::Builder& builder) {
    builder.manage(std::make_shared<RemoteRelayActivityState>());
}

void manage_relay_state(const platform::shell::AppHandle& app) {
    app.manage(std::make_shared<RemoteRelayNativeState>(app, app.state<app_log::AppLogState>()));
}

} // namespace tarn::remote::relay
