/*
 * Routes start, stop, restart and repair to the Ollama or llama.cpp code according to the provider
 * kind. Restart is built from stop and start, and repair ends in a restart, so the per-kind choice
 * lives in the two switches. MLX can be stopped, as a no-op, but every path that would start it
 * ends in an error.
 */
#include "local_ai/service_control.hpp"

#include "local_ai/install.hpp"
#include "local_ai/llamacpp_runtime.hpp"
#include "local_ai/models.hpp"
#include "local_ai/ollama_payload.hpp"
#include "local_ai/ollama_runtime.hpp"
#include "local_ai/paths.hpp"
#include "platform/try.hpp"

namespace tarn::local_ai {

namespace {

namespace asio = boost::asio;
using platform::runtime::Runtime;

constexpr const char* kMlxUnsupported = "MLX is only supported on Apple Silicon Macs";

} // namespace

asio::awaitable<Status> start_local_ai_service_for_provider(Runtime& runtime,
                                                            LocalAIProviderType kind) {
    // The switch has no default, so compilers that warn about unhandled enumerators point here
    // when a kind is added. Llamacpp leaves the switch to reach the return below.
    switch (kind) {
    case LocalAIProviderType::Ollama:
        co_return co_await start_ollama_service(runtime);
    case LocalAIProviderType::Mlx:
        co_return fail(kMlxUnsupported);
    case LocalAIProviderType::Llamacpp:
        break;
    }
    co_return co_await start_llamacpp_service(runtime);
}

asio::awaitable<Status> stop_local_ai_service_for_provider(Runtime& runtime,
                                                           LocalAIProviderType kind) {
    switch (kind) {
    case LocalAIProviderType::Ollama:
        co_return co_await stop_ollama_service(runtime);
    case LocalAIProviderType::Mlx:
        co_return Status{};
    case LocalAIProviderType::Llamacpp:
        break;
    }
    co_return co_await stop_llamacpp_service(runtime);
}

asio::awaitable<Status> restart_local_ai_service_for_provider(Runtime& runtime,
                                                              LocalAIProviderType kind) {
    if (kind == LocalAIProviderType::Mlx) {
        co_return fail(kMlxUnsupported);
    }
    TARN_CO_CHECK(co_await stop_local_ai_service_for_provider(runtime, kind));
    co_return co_await start_local_ai_service_for_provider(runtime, kind);
}

asio::awaitable<Status> repair_local_ai_service_for_provider(Runtime& runtime,
                                                             ProgressSink progress,
                                                             LocalAIProviderType kind) {
    // The sink is used by the install alone; when the binary is already there, no progress events
    // are sent.
    if (!is_provider_binary_installed(kind)) {
        TARN_CO_TRY(installed, co_await install_local_ai_runtime_for_provider(
                                   runtime, std::move(progress), kind, false));
        (void)installed;
    }
    // This check stands after the install, so a runtime just installed stays in place even though
    // the repair reports an error. It stands before the restart, so a server already running is
    // not stopped when there is no model to start it with again.
    if (kind == LocalAIProviderType::Llamacpp &&
        discover_llamacpp_models(get_llamacpp_models_dir()).empty()) {
        co_return fail("Install a local model before starting Local AI.");
    }
    co_return co_await restart_local_ai_service_for_provider(runtime, kind);
}

} // namespace tarn::local_ai
