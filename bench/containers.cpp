// Figures for the container sandbox; prints, never asserts.
//   bench_containers [image]
// container_exec of `true` in a running agent container, one-shot and in a persistent session,
// against `podman exec` run directly, and an agent container start to ready against `podman run
// -d` of the same image.
// The image defaults to the busybox base image the container tests import.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "containers/files/exec_runner.hpp"
#include "containers/runtime/container_runtime.hpp"
#include "containers/runtime/start_container.hpp"
#include "elapsed.hpp"
#include "platform/process/run_program.hpp"
#include "platform/runtime/runtime.hpp"
#include "shell_sessions/registry.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tarn;
using tarn::bench::median_ms;

constexpr const char* kPodman = "/usr/bin/podman";
constexpr int kExecRounds = 20;
constexpr int kStartRounds = 5;

platform::process::ProgramExit podman(std::vector<std::string> arguments) {
    platform::process::HostCommand command{kPodman, std::move(arguments),
                                           platform::process::Streams::Capture};
    auto run = platform::process::run_program(command);
    return run ? *run : platform::process::ProgramExit{};
}

// `reset` runs untimed before each round.
} // namespace

int main(int argc, char** argv) {
    const std::string image = argc > 1 ? argv[1] : "localhost/vesk-tarn-test-base:busybox";
    if (!podman({"image", "exists", image}).success()) {
        std::printf("image %s is missing: run the container tests once to import it\n",
                    image.c_str());
        return 0;
    }
    testing::TempDir root;
    const fs::path workspace = fs::canonical(root.path());
    containers::runtime::ContainerRuntime runtime(std::nullopt);
    containers::runtime::AgentContainerRequest request;
    request.agent_id = "bench-agent";
    request.workspace_path = workspace.string();
    request.allowlist.allowed_roots = {{workspace.string(), true, std::nullopt}};
    request.image = image;
    const containers::images::ProgressReporter quiet =
        [](const std::string&, std::optional<double>, const std::string&, const std::string&) {};

    // Podman's "rm -f" waits 10 s for a running container to stop; the old containers are
    // removed untimed so both sides measure a start alone.
    (void)runtime.refresh_runtime_status();
    const double start_ms = median_ms(
        kStartRounds,
        [&] {
            if (!containers::runtime::start_agent_container(runtime, request, quiet)) {
                std::printf("agent container start failed\n");
            }
        },
        [] {
            podman({"rm", "-f", "-t", "0", "vesk-tarn-bench-agent"});
        });
    const double run_ms = median_ms(
        kStartRounds,
        [&] {
            podman({"run", "-d", "--name", "vesk-tarn-bench-floor", image, "sleep", "infinity"});
        },
        [] {
            podman({"rm", "-f", "-t", "0", "vesk-tarn-bench-floor"});
        });
    podman({"rm", "-f", "-t", "0", "vesk-tarn-bench-floor"});
    std::printf("agent container start to ready: %.1f ms median (goal: near the floor)  %s\n",
                start_ms, tarn::bench::machine_load().c_str());
    std::printf("podman run -d (floor):           %.1f ms median  %s\n", run_ms,
                tarn::bench::machine_load().c_str());

    const auto info = runtime.require_container_info(request.agent_id);
    if (!info) {
        std::printf("%s\n", info.error().c_str());
        return 0;
    }
    const double exec_ms = median_ms(kExecRounds, [&] {
        (void)containers::files::exec_command_in_container(*info, "true", std::nullopt);
    });
    const double direct_ms = median_ms(kExecRounds, [&] {
        podman({"exec", info->container_name, "true"});
    });
    platform::runtime::Runtime async_runtime(2, 2);
    shell_sessions::ShellSessionManager sessions(async_runtime.executor());
    auto in_session = [&] {
        return async_runtime.block_on(sessions.exec_container(
            request.agent_id, "bench", info->runtime_bin, info->container_name, "true",
            info->workspace_container, std::chrono::seconds(60), nullptr));
    };
    (void)in_session(); // launches the session's shell, untimed
    const double session_ms = median_ms(kExecRounds, [&] { (void)in_session(); });
    async_runtime.block_on(sessions.drop_sessions_with_prefix(""));
    async_runtime.shutdown();
    std::printf("container_exec of true, one-shot:   %.1f ms median  %s\n", exec_ms,
                tarn::bench::machine_load().c_str());
    std::printf("container_exec of true, in session: %.1f ms median  %s\n", session_ms,
                tarn::bench::machine_load().c_str());
    std::printf("podman exec true (floor):           %.1f ms median  %s\n", direct_ms,
                tarn::bench::machine_load().c_str());
    (void)runtime.remove_container(request.agent_id);
    return 0;
}
