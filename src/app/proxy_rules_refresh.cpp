/*
 * Connects the network policy state to the container runtime: the callback keeps its own copy of
 * the runtime handle and returns a failed refresh to whoever triggered it.
 */
#include "app/proxy_rules_refresh.hpp"

#include "containers/runtime/vuvaviz_control.hpp"
#include "policies/network/state.hpp"

namespace tarn::app {

void connect_proxy_rules_refresh(const platform::shell::AppHandle& app) {
    auto runtime = app.state<containers::runtime::ContainerRuntime>();
    app.state<policies::network::NetworkGuardState>()->set_proxy_rules_refresh(
        [runtime](const policies::network::NetworkGuardProxyRules& rules) -> Status {
            TARN_CHECK(containers::runtime::refresh_vuvaviz_rules(*runtime, rules));
            return {};
        });
}

} // namespace tarn::app
