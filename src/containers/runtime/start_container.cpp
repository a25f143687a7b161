/*
 * Starts an agent's container in stages, telling the caller's reporter about progress.
 * start_agent_container checks the folders and picks an engine; start_on_engine then prepares
 * images, clears the old container, attaches the egress proxy and checks the folders again;
 * run_agent_container issues the engine command. The container is recorded in the ContainerRuntime
 * only after that command succeeded. A failure inside start_on_engine also makes the runtime
 * forget the engine it remembered for starts.
 */
#include "containers/runtime/start_container.hpp"

#include <fmt/format.h>

#include "containers/egress_proxy/service_start.hpp"
#include "containers/engine/engine_commands.hpp"
#include "containers/images/image_reference.hpp"
#include "containers/images/image_resolution.hpp"
#include "containers/mounts/bind_check.hpp"
#include "containers/runtime/naming.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::containers::runtime {

namespace {

Result<ContainerInfo> run_agent_container(const StartArgsInput& input,
                                          const images::ProgressReporter& report) {
    auto run =
        engine::run_engine(input.runtime_bin, build_start_args(input), engine::kAsLongAsItTakes);
    if (!run) {
        return fail(fmt::format("Failed to start container: {}", run.error()));
    }
    if (!run->success()) {
        // An engine that failed half way may have created the container.
        (void)engine::force_remove_named_container(input.runtime_bin, input.container_name);
        // Engine output can hold arbitrary bytes. They are replaced first because the message may
        // travel on in a JSON event as well as in the returned error.
        const std::string error = platform::text::replace_invalid_utf8(run->standard_error);
        const std::string message = fmt::format("Container start failed: {}",
                                                platform::text::trim_unicode_whitespace(error));
        report("error", std::nullopt, message, "failed");
        return fail(message);
    }
    // The workspace and mounts recorded are those the engine was given, which come from the last
    // folder check and not directly from the request.
    return ContainerInfo{input.container_name, input.runtime_bin, input.workspace_host,
                         kContainerWorkspace,  input.mounts,      input.image,
                         input.vuvaviz};
}

Result<ContainerInfo> start_on_engine(ContainerRuntime& runtime,
                                      const AgentContainerRequest& request,
                                      const images::ProgressReporter& report,
                                      const detection::DetectedContainerRuntime& detected) {
    const std::string& runtime_bin = detected.runtime_bin;
    const std::string container_name = container_name_for_bot(request.agent_id);
    // Images are settled before the old container is removed, so a failed pull or build leaves
    // that container in place.
    TARN_TRY(image, images::resolve_container_image(runtime_bin, request.image, request.environment,
                                                    runtime.image_build_locks(), report));
    // Fetching the helper image now spares the first web request the wait. With the network off
    // the helper would join a container without network, so its image is not needed.
    if (request.web_access && request.network_mode != ContainerNetworkMode::Off) {
        TARN_CHECK(images::ensure_image_available(runtime_bin, images::web_helper_image(),
                                                  "pull-web-helper", "Pulling web access image.",
                                                  report));
    }
    // The name depends on the agent id, so a container left from an earlier start would hold it,
    // and the engine refuses a second one with the same name.
    TARN_CHECK(engine::force_remove_named_container(runtime_bin, container_name));
    report("start", 0.85, "Starting container.", "running");
    // Stays empty for Off and Direct. Its presence selects the proxy network in build_start_args
    // and makes the record count in count_vuvaviz_attached.
    std::optional<egress_proxy::VuvavizRuntimeInfo> vuvaviz;
    if (request.network_mode == ContainerNetworkMode::ProxyEnforced) {
        // Without rules of its own the agent gets the default, empty ones.
        const auto rules =
            request.proxy_rules.value_or(policies::network::NetworkGuardProxyRules{});
        // A proxy that cannot be attached ends the start here, so an enforced container is not run
        // without it.
        TARN_TRY(attached, egress_proxy::vuvaviz_runtime_for_attached_bot(
                               runtime.app(), runtime_bin, rules, report));
        vuvaviz = std::move(attached);
    }

    // Where the folders lead now, after the image pull or build that may have taken long.
    TARN_TRY(binds, mounts::check_container_binds(request.workspace_path, request.mounts,
                                                  request.allowlist));
    // The values are matched to the fields of StartArgsInput by position, so both orders must
    // change together. The two paths taken from the check are moved and binds is not used
    // afterwards.
    const StartArgsInput input{runtime_bin,
                               request.agent_id,
                               container_name,
                               std::move(binds.workspace),
                               std::move(binds.mounts),
                               image,
                               request.network_mode,
                               vuvaviz,
                               request.cpu_limit,
                               request.memory_limit_mb,
                               detected.rootful};
    TARN_TRY(info, run_agent_container(input, report));
    // Recorded before "ready" is reported, so a listener that reacts to that stage finds the
    // record.
    runtime.record_container(request.agent_id, info);
    report("ready", 1.0, "Container is ready.", "completed");
    return info;
}

} // namespace

images::ProgressReporter startup_event_reporter(const ContainerRuntime& runtime,
                                                const std::string& agent_id) {
    // The agent id is copied but the runtime is held by reference, so the reporter must not
    // outlive the runtime.
    return [&runtime, agent_id](const std::string& stage, std::optional<double> progress,
                                const std::string& message, const std::string& status) {
        runtime.emit_startup_event(agent_id, stage, progress, message, status);
    };
}

Result<ContainerInfo> start_agent_container(ContainerRuntime& runtime,
                                            const AgentContainerRequest& request,
                                            const images::ProgressReporter& report) {
    // Refused early too, before any image is pulled for it.
    TARN_CHECK(
        mounts::check_container_binds(request.workspace_path, request.mounts, request.allowlist));
    report("prepare", 0.1, "Checking container image.", "running");

    // This status may be a remembered one, returned without asking the engine, so a broken engine
    // may show itself only in the steps that follow.
    const auto status = runtime.runtime_status_for_start();
    const auto detected = status.detected_runtime();
    if (!detected) {
        const std::string message = status.required_message("Starting a container");
        report("error", std::nullopt, message, "failed");
        return fail(message);
    }
    auto started = start_on_engine(runtime, request, report, *detected);
    if (!started) {
        // Done for each failure of the call above, also one caused by an image or a folder. The
        // cost of forgetting a working engine is one more probe at the next start.
        runtime.forget_start_engine();
    }
    return started;
}

} // namespace tarn::containers::runtime
