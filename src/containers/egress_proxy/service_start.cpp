/*
 * Brings the proxy to a state in which agent containers can join it, by a full start with rules or
 * by making sure of one that already runs. Both ways need the image first, then the networks, then
 * the container's place in them, and end in the same connection details. The attach path hands
 * over to the full start only when a stopped container exists.
 */
#include "containers/egress_proxy/service_start.hpp"

#include "containers/egress_proxy/engine_objects.hpp"
#include "containers/egress_proxy/names.hpp"
#include "containers/egress_proxy/network_backend.hpp"
#include "containers/engine/engine_commands.hpp"
#include "platform/try.hpp"

namespace tarn::containers::egress_proxy {

namespace {

Status make_proxy_image_available(const VuvavizStart& start) {
    TARN_TRY(present, engine::image_exists(start.runtime_bin, proxy_image()));
    if (present) {
        return {};
    }
    if (!start.allow_pull) {
        return fail("Vuvaviz is not set up yet. Set up Vuvaviz in Managed Services first.");
    }
    // The reporter only decides how the pull is shown; whether one is allowed was settled above.
    if (start.report) {
        return images::ensure_image_available(start.runtime_bin, proxy_image(), "pull-vuvaviz",
                                              "Pulling Vuvaviz proxy image.", start.report);
    }
    return engine::pull_image(start.runtime_bin, proxy_image());
}

Status create_both_networks(const std::string& runtime_bin) {
    // Checked first, so that no network is created on an engine where the proxy's name would not
    // resolve.
    TARN_CHECK(require_proxy_network(runtime_bin));
    TARN_CHECK(create_vuvaviz_network(runtime_bin, internal_network(), true));
    return create_vuvaviz_network(runtime_bin, egress_network(), false);
}

} // namespace

Result<VuvavizRuntimeInfo> start_vuvaviz_service_with_rules(const VuvavizStart& start) {
    const std::string& bin = start.runtime_bin;
    // Comes before the configuration is written, so a start refused for want of the image writes
    // no files and creates no networks.
    TARN_CHECK(make_proxy_image_available(start));
    TARN_TRY(service_dir, write_vuvaviz_config(start.app, start.rules));
    TARN_TRY(log_dir, vuvaviz_log_dir(start.app));
    TARN_CHECK(create_both_networks(bin));
    TARN_TRY(exists, engine::container_exists(bin, proxy_container()));
    TARN_TRY(running, engine::container_is_running(bin, proxy_container()));
    // A stopped container still holds its name, which has to be free before a new one can take it.
    if (exists && !running) {
        TARN_CHECK(engine::force_remove_named_container(bin, proxy_container()));
    }
    // `running` dates from before the removal, so this covers both a container just removed and
    // one that never existed.
    if (!running) {
        TARN_CHECK(start_vuvaviz_proxy_container(bin, proxy_container(), service_dir, log_dir));
    }
    // Failing to join the internal network ends the start; the result of leaving the default
    // network is ignored.
    TARN_CHECK(connect_vuvaviz_container_to_network(bin, internal_network(), proxy_container()));
    (void)disconnect_vuvaviz_container_from_network_if_present(bin, kDefaultNetwork,
                                                               proxy_container());
    // Asked afresh, because a container can start and exit at once. Its remains are then removed,
    // and the result of that is dropped in favour of the failure reported here.
    TARN_TRY(ready, engine::container_is_running(bin, proxy_container()));
    if (!ready) {
        (void)engine::force_remove_named_container(bin, proxy_container());
        return fail("Vuvaviz proxy exited before it was ready.");
    }
    return central_vuvaviz_runtime_info(service_dir);
}

Result<VuvavizRuntimeInfo>
vuvaviz_runtime_for_attached_bot(const OptionalApp& app, const std::string& runtime_bin,
                                 const policies::network::NetworkGuardProxyRules& rules,
                                 const images::ProgressReporter& report) {
    TARN_TRY(present, engine::image_exists(runtime_bin, proxy_image()));
    if (!present) {
        return fail("Vuvaviz is not set up yet. Set it up in Managed Services first.");
    }
    TARN_TRY(exists, engine::container_exists(runtime_bin, proxy_container()));
    TARN_TRY(running, engine::container_is_running(runtime_bin, proxy_container()));
    if (!running && exists) {
        // The values follow the field order of VuvavizStart. The last one is allow_pull, so
        // nothing is pulled even if the image has gone since the check above.
        return start_vuvaviz_service_with_rules({app, runtime_bin, rules, report, false});
    }
    // Reached only when no container of that name exists; none is created from here.
    if (!running) {
        return fail("Vuvaviz is stopped. Start Vuvaviz in Managed Services before starting "
                    "attached agents.");
    }
    // From here on the proxy is running, and `rules` and `report` play no part.
    TARN_CHECK(create_both_networks(runtime_bin));
    TARN_CHECK(
        connect_vuvaviz_container_to_network(runtime_bin, egress_network(), proxy_container()));
    TARN_CHECK(
        connect_vuvaviz_container_to_network(runtime_bin, internal_network(), proxy_container()));
    (void)disconnect_vuvaviz_container_from_network_if_present(runtime_bin, kDefaultNetwork,
                                                               proxy_container());
    TARN_TRY(service_dir, vuvaviz_config_dir(app));
    return central_vuvaviz_runtime_info(service_dir);
}

} // namespace tarn::containers::egress_proxy
