/*
 * Binds the page's local AI commands to the functions that do the work. A handler reads its
 * arguments, awaits or calls one function and turns the outcome into a CommandResult: fallible
 * results go through to_command_result, plain values through json::write. add_commands is the
 * single entry point and ties each handler to its public name. The handlers keep no state of their
 * own between calls.
 */
#include "local_ai/commands.hpp"

#include "local_ai/control.hpp"
#include "local_ai/detection.hpp"
#include "local_ai/http.hpp"
#include "local_ai/install.hpp"
#include "local_ai/model_commands.hpp"
#include "local_ai/ollama_chat.hpp"
#include "local_ai/ollama_settings.hpp"
#include "local_ai/progress.hpp"
#include "local_ai/service_control.hpp"
#include "local_ai/snapshot.hpp"

namespace tarn::local_ai {

namespace {

namespace asio = boost::asio;
using commands::Args;
using commands::CommandResult;
using commands::to_command_result;

// The lifecycle commands take no kind: they act on llama.cpp, whatever the page sends.
constexpr auto kManaged = LocalAIProviderType::Llamacpp;

// An install's events go to every window.
ProgressSink to_windows(const Args& args) {
    // The sink holds its own copy of the app handle rather than a reference to `args`, so it does
    // not depend on how long the arguments live.
    return [app = args.app()](const Json& payload) { app.emit(kProgressEvent, payload); };
}

// The asynchronous handlers take Args by value, so that the coroutine frame owns them across
// suspensions; a reference could dangle after the first co_await. Detection has no error to pass
// on: a service that does not answer is simply absent from the status.
asio::awaitable<CommandResult> detect(Args args) {
    auto status = co_await detect_local_ai(args.app().runtime());
    co_return json::write(status);
}

asio::awaitable<CommandResult> install(Args args) {
    ProgressSink progress = to_windows(args);
    auto result = co_await install_local_ai_runtime_for_provider(args.app().runtime(), progress,
                                                                 kManaged, false);
    co_return to_command_result(std::move(result));
}

// Start, stop, restart and repair call the same service functions as control_local_ai, but answer
// just the outcome of the action, without its message and newly detected status.
asio::awaitable<CommandResult> start(Args args) {
    auto result = co_await start_local_ai_service_for_provider(args.app().runtime(), kManaged);
    co_return to_command_result(std::move(result));
}

asio::awaitable<CommandResult> stop(Args args) {
    auto result = co_await stop_local_ai_service_for_provider(args.app().runtime(), kManaged);
    co_return to_command_result(std::move(result));
}

asio::awaitable<CommandResult> restart(Args args) {
    auto result = co_await restart_local_ai_service_for_provider(args.app().runtime(), kManaged);
    co_return to_command_result(std::move(result));
}

// Unlike start, stop and restart, repair takes a progress sink, so its events reach the windows
// just as those of an install do.
asio::awaitable<CommandResult> repair(Args args) {
    ProgressSink progress = to_windows(args);
    auto result =
        co_await repair_local_ai_service_for_provider(args.app().runtime(), progress, kManaged);
    co_return to_command_result(std::move(result));
}

asio::awaitable<CommandResult> control(Args args) {
    // The action is read before the sink is made or the runtime touched, so a bad argument leaves
    // the service as it was.
    TARN_CO_TRY(action, args.required<LocalAIControlAction>("action"));
    ProgressSink progress = to_windows(args);
    auto result = co_await control_local_ai(args.app().runtime(), progress, action);
    co_return to_command_result(std::move(result));
}

// The settings handlers are plain functions that finish within the call, which is why they may
// take Args by reference and are registered with add_sync.
CommandResult get_settings(const Args&) {
    return json::write(load_ollama_runtime_settings());
}

CommandResult set_settings(const Args& args) {
    TARN_TRY(settings, args.required<OllamaRuntimeSettings>("settings"));
    return to_command_result(save_ollama_runtime_settings(std::move(settings)));
}

asio::awaitable<CommandResult> list_services(Args args) {
    auto snapshots = co_await list_managed_local_ai_services(args.app().runtime());
    co_return json::write(snapshots);
}

// Awaits nothing, yet co_return still makes it a coroutine, as add_async needs; the listing
// therefore runs without a suspension point in this handler.
asio::awaitable<CommandResult> list_models(Args) {
    co_return json::write(list_local_ai_models());
}

asio::awaitable<CommandResult> remove_model(Args args) {
    TARN_CO_TRY(model, args.required<std::string>("model"));
    auto result = co_await remove_local_ai_model(args.app().runtime(), model);
    co_return to_command_result(std::move(result));
}

asio::awaitable<CommandResult> chat(Args args) {
    TARN_CO_TRY(base_url, args.required<std::string>("baseUrl"));
    // The request is taken as raw JSON and handed on, so this handler does not check its fields.
    TARN_CO_TRY(request, args.required<Json>("request"));
    auto result = co_await chat_ollama(args.app().runtime(), base_url, request);
    co_return to_command_result(std::move(result));
}

// Uses the same listing function as detect_local_ai, but at the address the page sends instead of
// the built-in ones.
asio::awaitable<CommandResult> list_ollama(Args args) {
    TARN_CO_TRY(base_url, args.required<std::string>("baseUrl"));
    auto result = co_await list_ollama_models(args.app().runtime(), base_url);
    co_return to_command_result(std::move(result));
}

} // namespace

// The strings are what callers use to reach a command, so renaming one breaks them, while the
// handler functions can be renamed freely.
void add_commands(commands::Registry& registry) {
    registry.add_async("detect_local_ai", detect);
    registry.add_async("install_local_ai", install);
    registry.add_async("start_local_ai", start);
    registry.add_async("stop_local_ai", stop);
    registry.add_async("restart_local_ai", restart);
    registry.add_async("repair_local_ai", repair);
    registry.add_async("control_local_ai", control);
    registry.add_sync("get_local_ai_runtime_settings", get_settings);
    registry.add_sync("set_local_ai_runtime_settings", set_settings);
    registry.add_async("list_managed_local_ai_services", list_services);
    registry.add_async("list_local_ai_models", list_models);
    registry.add_async("remove_local_ai_model", remove_model);
    registry.add_async("chat_ollama", chat);
    registry.add_async("list_ollama_models", list_ollama);
}

} // namespace tarn::local_ai
