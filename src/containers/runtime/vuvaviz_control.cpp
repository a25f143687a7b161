/*
 * Drives the egress proxy's container: applies new rules, starts it, stops it and describes its
 * state. Starting and stopping need an engine and return an error without one, while a rule
 * refresh and a status query work without. Start and stop both finish by building a new status, so
 * the caller sees what the engine reports afterwards and not an assumed result.
 */
#include "containers/runtime/vuvaviz_control.hpp"

#include "containers/egress_proxy/config_files.hpp"
#include "containers/egress_proxy/names.hpp"
#include "containers/egress_proxy/network_backend.hpp"
#include "containers/egress_proxy/service_start.hpp"
#include "containers/engine/engine_commands.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::containers::runtime {

namespace proxy = egress_proxy;

namespace {

// An engine error and a plain "no" read the same, which suits a status display.
// refresh_vuvaviz_rules acts on its answers and therefore passes errors on instead.
bool engine_says_yes(const Result<bool>& answer) {
    return answer.value_or(false);
}

} // namespace

Result<std::uint64_t>
refresh_vuvaviz_rules(ContainerRuntime& runtime,
                      const policies::network::NetworkGuardProxyRules& rules) {
    // The files are written first, so the rules are on disk even if no engine is found, and a
    // failed write leaves the running proxy untouched.
    TARN_CHECK(proxy::write_vuvaviz_config(runtime.app(), rules));
    if (const auto runtime_bin = runtime.resolve_runtime_bin()) {
        TARN_TRY(exists, engine::container_exists(*runtime_bin, proxy::proxy_container()));
        TARN_TRY(running, engine::container_is_running(*runtime_bin, proxy::proxy_container()));
        if (running) {
            TARN_CHECK(
                engine::force_remove_named_container(*runtime_bin, proxy::proxy_container()));
        }
        // A proxy that was there, running or stopped, is started with the new rules. One that was
        // not there is not created by a rule change.
        if (exists || running) {
            TARN_CHECK(proxy::start_vuvaviz_service_with_rules(
                {runtime.app(), *runtime_bin, rules, nullptr, false}));
        }
    }
    return runtime.count_vuvaviz_attached();
}

VuvavizServiceStatus vuvaviz_service_status(ContainerRuntime& runtime) {
    const auto status = runtime.refresh_runtime_status();
    const auto detected = status.detected_runtime();
    VuvavizServiceStatus result;
    result.image = proxy::proxy_image();
    if (detected) {
        result.image_present =
            engine_says_yes(engine::image_exists(detected->runtime_bin, proxy::proxy_image()));
        result.proxy_running = engine_says_yes(
            engine::container_is_running(detected->runtime_bin, proxy::proxy_container()));
        result.provider = detected->provider;
        result.runtime_issue = proxy::engine_proxy_network_issue(detected->runtime_bin);
    } else {
        // Without an engine, image_present and proxy_running keep their false defaults and the
        // provider stays empty.
        result.runtime_issue = status.explanation();
    }
    // Set before the metrics are collected, because the next call takes this count as input.
    result.protected_bots = runtime.count_vuvaviz_attached();
    result.metrics = proxy::collect_vuvaviz_metrics(runtime.app(), result.protected_bots);
    const auto root = proxy::vuvaviz_config_root(runtime.app());
    // A path may hold bytes that are not UTF-8; they are replaced because this status is turned
    // into JSON. Without a config root the text is empty.
    result.config_root = root ? platform::text::replace_invalid_utf8(root->native()) : "";
    return result;
}

Result<VuvavizServiceStatus>
start_vuvaviz_service(ContainerRuntime& runtime,
                      const policies::network::NetworkGuardProxyRules& rules) {
    TARN_TRY(runtime_bin, runtime.require_runtime_bin_for("Starting Vuvaviz"));
    TARN_CHECK(proxy::start_vuvaviz_service_with_rules(
        {runtime.app(), runtime_bin, rules, nullptr, false}));
    return vuvaviz_service_status(runtime);
}

Result<VuvavizServiceStatus> stop_vuvaviz_service(ContainerRuntime& runtime) {
    TARN_TRY(runtime_bin, runtime.require_runtime_bin_for("Stopping Vuvaviz"));
    (void)engine::force_remove_named_container(runtime_bin, proxy::replacement_proxy_container());
    // Only this removal decides whether the stop succeeds; the result of removing the replacement
    // container is ignored.
    TARN_CHECK(engine::force_remove_named_container(runtime_bin, proxy::proxy_container()));
    return vuvaviz_service_status(runtime);
}

} // namespace tarn::containers::runtime
