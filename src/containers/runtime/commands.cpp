/*
 * Exposes container detection, starting and stopping as asynchronous commands. The handlers take
 * the shared ContainerRuntime from the application state, pass the engine work to run_blocking and
 * await it, so that the coroutine's own thread is not held up, then answer in JSON. A missing
 * argument or failed step ends the command early with its error.
 */
#include "containers/runtime/commands.hpp"

#include "commands/command_names.hpp"
#include "containers/mounts/allowlist_mounts.hpp"
#include "containers/runtime/container_runtime.hpp"
#include "containers/runtime/start_container.hpp"
#include "policies/mount/state.hpp"

namespace tarn::containers::runtime {

namespace {

namespace asio = boost::asio;
using namespace commands::names;

asio::awaitable<Result<detection::ContainerRuntimeStatus>> refreshed_status(const Args& args) {
    TARN_CO_TRY(runtime, args.state<ContainerRuntime>("containerRuntime"));
    // The lambda holds `runtime` by reference; it is a local of this coroutine, which stays
    // suspended until the blocking call is done.
    co_return co_await args.app().runtime().run_blocking(
        [&runtime] { return runtime->refresh_runtime_status(); });
}

asio::awaitable<CommandResult> detect_status(Args args) {
    TARN_CO_TRY(status, co_await refreshed_status(args));
    co_return json::write(status);
}

asio::awaitable<CommandResult> detect_provider(Args args) {
    TARN_CO_TRY(status, co_await refreshed_status(args));
    const auto detected = status.detected_runtime();
    // Finding no runtime is an answer, null, and not an error.
    co_return detected ? Json(detected->provider) : Json(nullptr);
}

// Ends the agent's container shells, job shells included, then stops the container.
asio::awaitable<CommandResult> stop(Args args, EndAgentShells end_agent_shells) {
    TARN_CO_TRY(runtime, args.state<ContainerRuntime>("containerRuntime"));
    TARN_CO_TRY(bot_id, args.required<std::string>("botId"));
    // Shells go first, while their container still runs. If ending them fails, the check below
    // returns and the container is not stopped.
    auto ended = co_await end_agent_shells(args, bot_id);
    TARN_CO_CHECK(ended);
    auto stopped = co_await args.app().runtime().run_blocking(
        [&runtime, &bot_id] { return runtime->stop_container(bot_id); });
    TARN_CO_CHECK(stopped);
    co_return Json(nullptr);
}

asio::awaitable<CommandResult> start(Args args) {
    TARN_CO_TRY(runtime, args.state<ContainerRuntime>("containerRuntime"));
    TARN_CO_TRY(policy, args.state<policies::mount::MountPolicyState>("mountPolicyState"));
    TARN_CO_TRY(bot_id, args.required<std::string>("botId"));
    TARN_CO_TRY(workspace_path, args.required<std::string>("workspacePath"));
    TARN_CO_TRY(image, args.optional<std::string>("image"));
    TARN_CO_TRY(network_enabled, args.optional<bool>("networkEnabled"));
    AgentContainerRequest request;
    // `bot_id` and `workspace_path` are moved from here on, so later steps read them from the
    // request.
    request.agent_id = std::move(bot_id);
    request.workspace_path = std::move(workspace_path);
    request.allowlist = policy->current_allowlist();
    request.image = std::move(image);
    // A caller that leaves networkEnabled out gets no network; only an explicit true gives Direct.
    request.network_mode =
        network_enabled.value_or(false) ? ContainerNetworkMode::Direct : ContainerNetworkMode::Off;
    // Needs the allowlist and workspace path set above. Both come from the request, so the mounts
    // match the allowlist it carries even if the policy changes meanwhile.
    request.mounts = mounts::build_mounts_from_allowlist(request.allowlist, request.workspace_path);
    const auto report = startup_event_reporter(*runtime, request.agent_id);
    auto started = co_await args.app().runtime().run_blocking(
        [&runtime, &request, &report] { return start_agent_container(*runtime, request, report); });
    TARN_CO_TRY(info, std::move(started));
    co_return json::write(info);
}

} // namespace

void add_commands(commands::Registry& registry, EndAgentShells end_agent_shells) {
    registry.add_async("detect_container_runtime_status", detect_status);
    registry.add_async("detect_container_runtime", detect_provider);
    // The registry calls handlers with Args alone, so the lambda supplies the shell-ending
    // function. stop() takes both by value, which keeps them in its own coroutine frame after the
    // lambda has returned.
    registry.add_async("stop_container", [end_agent_shells](Args args) {
        return stop(std::move(args), end_agent_shells);
    });
    registry.add_async("start_container", start);
}

} // namespace tarn::containers::runtime
