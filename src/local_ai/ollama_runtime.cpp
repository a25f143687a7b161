/*
 * Starts and stops the managed Ollama server without taking over one that somebody else runs. Both
 * directions combine two questions: whether a server answers, and whether the process is ours.
 * Starting spawns a detached process, records its pid and polls until the server answers; stopping
 * terminates our processes and polls until it no longer does. Since the process is detached, the
 * pid file carries the knowledge of it from one call to the next.
 */
#include "local_ai/ollama_runtime.hpp"

#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "local_ai/http.hpp"
#include "local_ai/log.hpp"
#include "local_ai/ollama_payload.hpp"
#include "local_ai/ollama_settings.hpp"
#include "local_ai/paths.hpp"
#include "local_ai/pid_file.hpp"
#include "local_ai/process.hpp"
#include "platform/process/host_command.hpp"
#include "platform/process/launch.hpp"
#include "platform/runtime/sleep.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::local_ai {

namespace {

namespace asio = boost::asio;
namespace host_exec = platform::process::host_exec;
using platform::runtime::Runtime;

constexpr const char* kListenAddress = "127.0.0.1:11434";

// Settings are loaded anew for every start, so a saved change takes effect the next time the
// server is launched.
platform::process::HostCommand serve_command(const std::filesystem::path& executable) {
    const auto local_ai = get_local_ai_dir();
    std::vector<std::pair<std::string, std::string>> variables{{"OLLAMA_HOST", kListenAddress}};
    for (auto& variable : ollama_runtime_env_vars(load_ollama_runtime_settings())) {
        variables.push_back(std::move(variable));
    }
    variables.emplace_back("OLLAMA_MODELS",
                           platform::text::replace_invalid_utf8(get_ollama_models_dir().string()));
    // Lets the dynamic loader find shared libraries that lie directly in the local-ai folder.
    variables.emplace_back("LD_LIBRARY_PATH",
                           platform::text::replace_invalid_utf8(local_ai.string()));
    platform::process::HostCommand command;
    // In the sandbox the server is launched on the host by flatpak-spawn, so the variables travel
    // as its arguments and not as this command's environment. They must stand before the
    // executable, because whatever follows it is passed to the server.
    if (host_exec::inside_flatpak()) {
        command.program = "flatpak-spawn";
        command.arguments.push_back("--host");
        for (const auto& [name, value] : variables) {
            command.arguments.push_back(host_exec::flatpak_env_arg(name, value));
        }
        command.arguments.push_back(executable.string());
    } else {
        command.program = executable.string();
        command.environment = std::move(variables);
    }
    command.arguments.push_back("serve");
    command.streams = platform::process::Streams::Capture;
    return command;
}

} // namespace

asio::awaitable<Status> start_ollama_service(Runtime& runtime) {
    const auto executable = get_ollama_binary_path();
    if (!has_ollama_runtime_installed()) {
        co_return fail("Local AI is not installed yet");
    }
    // Asked before spawning, because a second server could not bind the same port. If the one that
    // answers is ours, starting again is a success without effect.
    if (co_await is_ollama_service_reachable(runtime)) {
        if (co_await is_provider_managed_process_running(runtime, LocalAIProviderType::Ollama,
                                                         executable)) {
            log_local_ai_info("Ollama service already reachable");
            co_return Status{};
        }
        co_return fail("Ollama is already running outside Tarn. Stop it and try again.");
    }
    std::error_code ignored;
    // A failure here does not end the start; the server is launched all the same.
    std::filesystem::create_directories(get_ollama_models_dir(), ignored);
    const auto command = serve_command(executable);
    log_local_ai_info(fmt::format("starting Ollama service using {}",
                                  platform::text::replace_invalid_utf8(executable.string())));
    auto pid = platform::process::spawn_detached_pid(command);
    if (!pid) {
        co_return fail(fmt::format("Failed to start Local AI: {}", pid.error()));
    }
    // Written before the wait, so the pid is on record even when the server is slow and the wait
    // below runs out.
    write_provider_managed_pid(LocalAIProviderType::Ollama, static_cast<std::uint32_t>(*pid));
    // 30 rounds of 500 ms make the 15 seconds named in the message; the time the probes themselves
    // take comes on top.
    for (int attempt = 0; attempt < 30; ++attempt) {
        co_await platform::runtime::sleep_for(std::chrono::milliseconds(500));
        if (co_await is_ollama_service_reachable(runtime)) {
            log_local_ai_info("Ollama service started successfully");
            co_return Status{};
        }
    }
    log_local_ai_warn("Ollama service did not start within 15 seconds");
    co_return fail("Ollama service did not start within 15 seconds");
}

asio::awaitable<Status> stop_ollama_service(Runtime& runtime) {
    const auto executable = get_ollama_binary_path();
    std::error_code missing;
    // Without our executable, a server that answers is taken to be somebody else's and left alone.
    // If none answers, there is nothing to stop and the call succeeds.
    if (!std::filesystem::exists(executable, missing)) {
        if (co_await is_ollama_service_reachable(runtime)) {
            co_return fail("Tarn-managed Ollama is not installed. Leaving external Ollama alone.");
        }
        co_return Status{};
    }
    // Taken before the termination, because it decides the rest. Not ours but reachable is a
    // conflict, neither is success, ours but silent is terminated without a wait, and both means
    // terminate and then poll.
    const bool reachable = co_await is_ollama_service_reachable(runtime);
    const bool ours = co_await is_provider_managed_process_running(
        runtime, LocalAIProviderType::Ollama, executable);
    if (!ours) {
        if (reachable) {
            co_return fail(
                local_ai_external_endpoint_conflict_message(LocalAIProviderType::Ollama));
        }
        co_return Status{};
    }
    TARN_CO_CHECK(co_await terminate_provider_managed_processes(
        runtime, LocalAIProviderType::Ollama, executable));
    if (!reachable) {
        co_return Status{};
    }
    // 12 rounds of 250 ms give the server about 3 seconds to stop answering after its process was
    // told to end.
    for (int attempt = 0; attempt < 12; ++attempt) {
        co_await platform::runtime::sleep_for(std::chrono::milliseconds(250));
        if (!co_await is_ollama_service_reachable(runtime)) {
            co_return Status{};
        }
    }
    co_return fail("Ollama is still running. Quit it and try again.");
}

} // namespace tarn::local_ai
