#include "containers/runtime/commands.hpp"

#include "containers/runtime/container_runtime.hpp"

namespace tarn::containers::runtime {

namespace {

namespace asio = boost::asio;
using command_registry::Args;
using command_registry::CommandResult;

asio::awaitable<Result<detection::ContainerRuntimeStatus>> refreshed_status(const Args& args) {
    TARN_CO_TRY(runtime, args.state<ContainerRuntime>("containerRuntime"));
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
    co_return detected ? Json(detected->provider) : Json(nullptr);
}

asio::awaitable<CommandResult> stop(Args args) {
    TARN_CO_TRY(runtime, args.state<ContainerRuntime>("containerRuntime"));
    TARN_CO_TRY(bot_id, args.required<std::string>("botId"));
    auto stopped = co_await args.app().runtime().run_blocking(
        [&runtime, &bot_id] { return runtime->stop_container(bot_id); });
    TARN_CO_CHECK(stopped);
    co_return Json(nullptr);
}

} // namespace

void add_commands(command_registry::Registry& registry) {
    registry.add_async("detect_container_runtime_status", detect_status);
    registry.add_async("detect_container_runtime", detect_provider);
    registry.add_async("stop_container", stop);
}

} // namespace tarn::containers::runtime
