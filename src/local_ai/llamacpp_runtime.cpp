/*
 * Starts and stops the managed llama.cpp server by combining two signs: whether something answers
 * on the port, and whether a process of our executable runs. An answer without such a process
 * means a foreign server, which leads to an error instead of a termination. Starting writes the
 * preset, clears away our old server, spawns the new one, records its pid and polls until it
 * answers. Stopping terminates first and then waits for the port to fall silent.
 */
#include "local_ai/llamacpp_runtime.hpp"

#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "local_ai/http.hpp"
#include "local_ai/log.hpp"
#include "local_ai/models.hpp"
#include "local_ai/paths.hpp"
#include "local_ai/pid_file.hpp"
#include "local_ai/process.hpp"
#include "platform/process/launch.hpp"
#include "platform/runtime/sleep.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::local_ai {

namespace {

namespace asio = boost::asio;
using platform::runtime::Runtime;

// Used for writing the preset and for the server's command line, so both name the same file.
std::filesystem::path preset_path() {
    return get_llamacpp_dir() / "models-preset.ini";
}

platform::process::HostCommand serve_command(const std::filesystem::path& executable) {
    return {.program = executable.string(),
            .arguments = {"--host", "127.0.0.1", "--port", "11454", "--models-preset",
                          preset_path().string(), "-t", "-1", "--no-webui", "--sleep-idle-seconds",
                          "600", "--log-disable"},
            .streams = platform::process::Streams::Capture};
}

} // namespace

// Doubles as the restart: called while our server answers, it replaces that server with one that
// reads the new preset.
asio::awaitable<Status> start_llamacpp_service(Runtime& runtime) {
    const auto executable = get_llamacpp_binary_path();
    std::error_code error;
    // With an error_code, exists() does not throw; a path that cannot be examined counts as not
    // installed.
    if (!std::filesystem::exists(executable, error)) {
        co_return fail("Local AI is not installed yet");
    }
    const auto models_dir = get_llamacpp_models_dir();
    std::filesystem::create_directories(models_dir, error);
    if (error) {
        co_return fail(fmt::format("Failed to create models directory: {}", error.message()));
    }
    // Comes before anything is stopped: with no models on disk this fails, and a server already
    // running stays up.
    TARN_CO_CHECK(write_llamacpp_models_preset(models_dir, preset_path()));
    if (co_await is_llamacpp_service_reachable(runtime)) {
        if (!co_await is_provider_managed_process_running(runtime, LocalAIProviderType::Llamacpp,
                                                          executable)) {
            co_return fail("Local AI is already running outside Tarn. Stop it and try again.");
        }
        log_local_ai_info("LLaMA.cpp service already reachable; refreshing model preset");
        TARN_CO_CHECK(co_await stop_managed_llamacpp_service(runtime));
        // The old process must give up the port before the new one can bind it.
        if (!co_await wait_for_llamacpp_service_shutdown(runtime)) {
            co_return fail("Local AI is already running, but it could not be refreshed. Quit it "
                           "and try again.");
        }
    }
    const auto command = serve_command(executable);
    log_local_ai_info(fmt::format("starting LLaMA.cpp service using {}",
                                  platform::text::replace_invalid_utf8(executable.string())));
    auto pid = platform::process::spawn_detached_pid(command);
    if (!pid) {
        co_return fail(fmt::format("Failed to start local AI: {}", pid.error()));
    }
    // Recorded before the first probe, so the pid is known even if the start times out.
    write_provider_managed_pid(LocalAIProviderType::Llamacpp, static_cast<std::uint32_t>(*pid));
    // 30 sleeps of 500 ms make the 15 seconds named in the messages below; time spent in the
    // probes comes on top. Change the count, the pause and the texts together.
    for (int attempt = 0; attempt < 30; ++attempt) {
        co_await platform::runtime::sleep_for(std::chrono::milliseconds(500));
        if (co_await is_llamacpp_service_reachable(runtime)) {
            log_local_ai_info("LLaMA.cpp service started successfully");
            co_return Status{};
        }
    }
    log_local_ai_warn("LLaMA.cpp service did not start within 15 seconds");
    co_return fail("Local AI did not start within 15 seconds");
}

asio::awaitable<Status> stop_llamacpp_service(Runtime& runtime) {
    const auto executable = get_llamacpp_binary_path();
    std::error_code missing;
    const bool installed = std::filesystem::exists(executable, missing);
    // Taken before the termination, because it later decides whether there is a port to wait for.
    const bool reachable = co_await is_llamacpp_service_reachable(runtime);
    // Without the executable on disk the process lookup is skipped and nothing counts as ours.
    const bool ours = installed && co_await is_provider_managed_process_running(
                                       runtime, LocalAIProviderType::Llamacpp, executable);
    if (!ours) {
        if (reachable) {
            co_return fail(
                local_ai_external_endpoint_conflict_message(LocalAIProviderType::Llamacpp));
        }
        // Nothing of ours runs and nothing answers, so stopping a stopped service succeeds.
        co_return Status{};
    }
    TARN_CO_CHECK(co_await stop_managed_llamacpp_service(runtime));
    // A process that was not answering, such as one still loading, leaves no port to wait for, so
    // its termination alone is enough.
    if (!reachable || co_await wait_for_llamacpp_service_shutdown(runtime)) {
        co_return Status{};
    }
    co_return fail("Local AI is still running. Quit it and try again.");
}

// Returns without checking the port; a caller that needs it free must follow with
// wait_for_llamacpp_service_shutdown, as the start and stop above do.
asio::awaitable<Status> stop_managed_llamacpp_service(Runtime& runtime) {
    const auto executable = get_llamacpp_binary_path();
    co_return co_await terminate_provider_managed_processes(runtime, LocalAIProviderType::Llamacpp,
                                                            executable);
}

asio::awaitable<bool> wait_for_llamacpp_service_shutdown(Runtime& runtime) {
    // 12 pauses of 250 ms give the server about 3 seconds, plus the time of the probes.
    for (int attempt = 0; attempt < 12; ++attempt) {
        co_await platform::runtime::sleep_for(std::chrono::milliseconds(250));
        if (!co_await is_llamacpp_service_reachable(runtime)) {
            co_return true;
        }
    }
    co_return false;
}

} // namespace tarn::local_ai
