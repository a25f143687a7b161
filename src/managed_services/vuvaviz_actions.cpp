#include "managed_services/vuvaviz_actions.hpp"

#include <fmt/format.h>

#include "containers/egress_proxy/config_files.hpp"
#include "containers/egress_proxy/engine_objects.hpp"
#include "containers/egress_proxy/names.hpp"
#include "containers/egress_proxy/service_start.hpp"
#include "containers/engine/engine_commands.hpp"
#include "managed_services/vuvaviz_snapshot.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::managed_services {

using service_records::ManagedServiceAction;
using service_records::ManagedServiceControlResult;
using service_records::ManagedServiceHealthState;

namespace {

using containers::runtime::ContainerRuntime;
using containers::runtime::VuvavizServiceStatus;
namespace egress = containers::egress_proxy;
namespace engine = containers::engine;

std::string trimmed_error_output(const platform::process::ProgramExit& exit) {
    return std::string(platform::text::trim_unicode_whitespace(
        platform::text::replace_invalid_utf8(exit.standard_error)));
}

Status remove_proxy_image(const std::string& runtime_bin) {
    auto removed = engine::run_engine(runtime_bin, {"image", "rm", egress::proxy_image()});
    if (!removed) {
        return fail(fmt::format("Failed to remove Vuvaviz proxy image: {}", removed.error()));
    }
    if (removed->success()) {
        return {};
    }
    const std::string lowered =
        platform::text::ascii_lower(platform::text::replace_invalid_utf8(removed->standard_error));
    for (const auto* missing : {"no such image", "image not known", "not found"}) {
        if (lowered.find(missing) != std::string::npos) {
            return {};
        }
    }
    return fail(
        fmt::format("Failed to remove Vuvaviz proxy image: {}", trimmed_error_output(*removed)));
}

Status replace_running_vuvaviz_service(ContainerRuntime& runtime, const std::string& runtime_bin,
                                       const policies::network::NetworkGuardProxyRules& rules) {
    TARN_TRY(service_dir, egress::write_vuvaviz_config(runtime.app(), rules));
    TARN_TRY(log_dir, egress::vuvaviz_log_dir(runtime.app()));
    TARN_CHECK(egress::create_vuvaviz_network(runtime_bin, egress::internal_network(), true));
    TARN_CHECK(egress::create_vuvaviz_network(runtime_bin, egress::egress_network(), false));
    TARN_CHECK(
        engine::force_remove_named_container(runtime_bin, egress::replacement_proxy_container()));
    TARN_CHECK(egress::start_vuvaviz_proxy_container(
        runtime_bin, egress::replacement_proxy_container(), service_dir, log_dir));
    TARN_TRY(ready,
             engine::container_is_running(runtime_bin, egress::replacement_proxy_container()));
    if (!ready) {
        (void)engine::force_remove_named_container(runtime_bin,
                                                   egress::replacement_proxy_container());
        return fail("Updated Vuvaviz proxy exited before it was ready.");
    }
    TARN_CHECK(engine::force_remove_named_container(runtime_bin, egress::proxy_container()));
    auto renamed = engine::run_engine(
        runtime_bin, {"rename", egress::replacement_proxy_container(), egress::proxy_container()});
    if (!renamed) {
        return fail(fmt::format("Failed to activate updated Vuvaviz proxy: {}", renamed.error()));
    }
    if (!renamed->success()) {
        (void)engine::force_remove_named_container(runtime_bin,
                                                   egress::replacement_proxy_container());
        return fail(fmt::format("Failed to activate updated Vuvaviz proxy: {}",
                                trimmed_error_output(*renamed)));
    }
    TARN_CHECK(egress::connect_vuvaviz_container_to_network(runtime_bin, egress::internal_network(),
                                                            egress::proxy_container()));
    return egress::disconnect_vuvaviz_container_from_network_if_present(
        runtime_bin, egress::kDefaultNetwork, egress::proxy_container());
}

Result<VuvavizServiceStatus> health_check(ContainerRuntime& runtime,
                                          const policies::network::NetworkGuardProxyRules& rules) {
    TARN_CHECK(containers::runtime::refresh_vuvaviz_rules(runtime, rules));
    return containers::runtime::vuvaviz_service_status(runtime);
}

Result<VuvavizServiceStatus> restart(ContainerRuntime& runtime,
                                     const policies::network::NetworkGuardProxyRules& rules) {
    TARN_CHECK(containers::runtime::stop_vuvaviz_service(runtime));
    return containers::runtime::start_vuvaviz_service(runtime, rules);
}

} // namespace

Result<VuvavizServiceStatus> remove_vuvaviz_service(ContainerRuntime& runtime) {
    const std::uint64_t attached = runtime.count_vuvaviz_attached();
    if (attached != 0) {
        return fail(fmt::format("Vuvaviz is attached to {} running agent{}. Turn Vuvaviz off for "
                                "those agents first.",
                                attached, attached == 1 ? "" : "s"));
    }
    if (auto runtime_bin = runtime.resolve_runtime_bin()) {
        TARN_CHECK(containers::runtime::stop_vuvaviz_service(runtime));
        TARN_CHECK(egress::remove_vuvaviz_network(*runtime_bin, egress::internal_network()));
        TARN_CHECK(egress::remove_vuvaviz_network(*runtime_bin, egress::egress_network()));
        TARN_CHECK(remove_proxy_image(*runtime_bin));
    }
    TARN_CHECK(egress::remove_vuvaviz_config_root(runtime.app()));
    return containers::runtime::vuvaviz_service_status(runtime);
}

Result<VuvavizServiceStatus>
update_vuvaviz_service(ContainerRuntime& runtime,
                       const policies::network::NetworkGuardProxyRules& rules) {
    TARN_TRY(runtime_bin, runtime.require_runtime_bin_for("Updating Vuvaviz"));
    TARN_TRY(was_running, engine::container_is_running(runtime_bin, egress::proxy_container()));
    TARN_CHECK(engine::pull_image(runtime_bin, egress::proxy_image()));
    if (was_running) {
        TARN_CHECK(replace_running_vuvaviz_service(runtime, runtime_bin, rules));
    } else {
        egress::VuvavizStart start;
        start.app = runtime.app();
        start.runtime_bin = runtime_bin;
        start.rules = rules;
        start.allow_pull = true;
        TARN_CHECK(egress::start_vuvaviz_service_with_rules(start));
    }
    return containers::runtime::vuvaviz_service_status(runtime);
}

Result<ManagedServiceControlResult>
control_vuvaviz_service(ContainerRuntime& runtime,
                        const policies::network::NetworkGuardState& guard,
                        ManagedServiceAction action) {
    const auto rules = guard.proxy_rules();
    Result<VuvavizServiceStatus> status;
    std::string message;
    switch (action) {
    case ManagedServiceAction::Start:
        status = containers::runtime::start_vuvaviz_service(runtime, rules);
        message = "Vuvaviz is running.";
        break;
    case ManagedServiceAction::Stop:
        status = containers::runtime::stop_vuvaviz_service(runtime);
        message = "Vuvaviz stopped. Attached agents will stay offline until it starts again.";
        break;
    case ManagedServiceAction::Restart:
        status = restart(runtime, rules);
        message = "Vuvaviz restarted.";
        break;
    case ManagedServiceAction::Remove:
        status = remove_vuvaviz_service(runtime);
        message = "Vuvaviz was removed.";
        break;
    case ManagedServiceAction::Update:
        status = update_vuvaviz_service(runtime, rules);
        message = "Vuvaviz is set up and ready.";
        break;
    case ManagedServiceAction::HealthCheck:
        status = health_check(runtime, rules);
        break;
    case ManagedServiceAction::Cancel:
        return fail("Vuvaviz has nothing to stop.");
    }
    TARN_TRY(last, std::move(status));
    auto snapshot = vuvaviz_snapshot(std::move(last));
    if (action == ManagedServiceAction::HealthCheck) {
        message = snapshot.health_state == ManagedServiceHealthState::Healthy
                      ? "Vuvaviz is healthy."
                      : "Vuvaviz is not running.";
    }
    return ManagedServiceControlResult{"vuvaviz", action, std::nullopt, std::move(message),
                                       std::move(snapshot)};
}

} // namespace tarn::managed_services
