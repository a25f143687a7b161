// Figures for the container sandbox; prints, never asserts.
//   bench_containers [image]
// An agent container start to ready against `podman run -d` of the same image (goal: at most
// 1.5x), and container_exec of `true` in the running agent container, one-shot and in a
// persistent session, against `podman exec` run directly. The image defaults to the busybox base
// image of the container tests, found or built the way they do it; the engine objects are named
// and labelled as a test run's and removed at the end. An operation that fails in any round
// prints "failed" and why instead of a figure, and the program then exits with 1.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "containers/files/exec_runner.hpp"
#include "containers/runtime/container_runtime.hpp"
#include "containers/runtime/naming.hpp"
#include "containers/runtime/start_container.hpp"
#include "elapsed.hpp"
#include "goal_row.hpp"
#include "platform/runtime/runtime.hpp"
#include "shell_sessions/registry.hpp"
#include "support/engine_test_run.hpp"
#include "support/podman_test_engine.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tarn;
namespace test = tarn::testing;
using tarn::bench::checked_median_ms;

constexpr int kExecRounds = 20;
constexpr int kStartRounds = 5;
constexpr double kStartGoal = 1.5;

Status podman(const std::vector<std::string>& arguments) {
    const auto exit = test::run_podman(arguments);
    if (!exit.success()) {
        return fail(fmt::format("podman {}: {}", fmt::join(arguments, " "), exit.standard_error));
    }
    return {};
}

// Removed with no grace time: podman's "rm -f" waits 10 s for a running container to stop.
void remove_container(const std::string& name) {
    (void)test::run_podman({"rm", "-f", "-t", "0", name});
}

bool all_measured = true;

void print_figure(const std::string& label, const Result<double>& figure) {
    if (figure) {
        fmt::print("{:<38} {:8.1f} ms median  {}\n", label, *figure, bench::machine_load());
    } else {
        all_measured = false;
        fmt::print("{:<38} failed: {}  {}\n", label, figure.error(), bench::machine_load());
    }
}

// The exec figures, in the agent container `info` runs.
void bench_exec(const containers::runtime::ContainerInfo& info, const std::string& agent_id) {
    const auto one_shot = checked_median_ms(kExecRounds, [&]() -> Status {
        auto ran = containers::files::exec_command_in_container(info, "true", std::nullopt);
        if (!ran) {
            return fail(ran.error());
        }
        return ran->success ? Status{} : fail(ran->output);
    });
    const auto direct = checked_median_ms(kExecRounds, [&] {
        return podman({"exec", info.container_name, "true"});
    });
    platform::runtime::Runtime async_runtime(2, 2);
    shell_sessions::ShellSessionManager sessions(async_runtime.executor());
    const auto in_session = [&]() -> Status {
        auto ran = async_runtime.block_on(sessions.exec_container(
            agent_id, "bench", info.runtime_bin, info.container_name, "true",
            info.workspace_container, std::chrono::seconds(60), nullptr));
        if (!ran) {
            return fail(ran.error());
        }
        return ran->success ? Status{} : fail(ran->output);
    };
    // The first call launches the session's shell, untimed.
    const auto launched = in_session();
    const auto session = launched
                             ? checked_median_ms(kExecRounds, in_session)
                             : Result<double>(fail("launching the session: " + launched.error()));
    async_runtime.block_on(sessions.drop_sessions_with_prefix(""));
    async_runtime.shutdown();
    print_figure("container_exec of true, one-shot", one_shot);
    print_figure("container_exec of true, in session", session);
    print_figure("podman exec true (floor)", direct);
}

int run(int argc, char** argv) {
    if (const auto reason = test::podman_unavailable_reason()) {
        fmt::print("agent container start to ready: failed: podman cannot run here: {}\n", *reason);
        return 1;
    }
    const std::string image = argc > 1 ? argv[1] : test::test_base_image();
    if (auto found = podman({"image", "exists", image}); !found) {
        fmt::print("agent container start to ready: failed: image {} is missing\n", image);
        return 1;
    }
    test::TempDir root;
    const fs::path workspace = fs::canonical(root.path());
    containers::runtime::ContainerRuntime runtime(std::nullopt);
    containers::runtime::AgentContainerRequest request;
    request.agent_id = "bench-agent";
    request.workspace_path = workspace.string();
    request.allowlist.allowed_roots = {{workspace.string(), true, std::nullopt}};
    request.image = image;
    const containers::images::ProgressReporter quiet =
        [](const std::string&, std::optional<double>, const std::string&, const std::string&) {};
    const std::string agent_container =
        containers::runtime::container_name_for_bot(request.agent_id);
    const std::string floor_container = test::run_object_name("vesk-tarn-bench-floor");

    fmt::print("agent containers of {}  {}\n", image, bench::machine_load());
    (void)runtime.refresh_runtime_status();
    // The old containers are removed untimed, so both sides measure a start alone.
    const auto start = checked_median_ms(
        kStartRounds,
        [&]() -> Status {
            auto started = containers::runtime::start_agent_container(runtime, request, quiet);
            return started ? Status{} : fail(started.error());
        },
        [&] { remove_container(agent_container); });
    const auto floor = checked_median_ms(
        kStartRounds,
        [&] {
            return podman({"run", "-d", "--name", floor_container, image, "sleep", "infinity"});
        },
        [&] { remove_container(floor_container); });
    remove_container(floor_container);
    print_figure("agent container start to ready", start);
    print_figure("podman run -d of the same image (floor)", floor);
    bench::print_goal_row({"agent container start", start, floor, kStartGoal});

    if (start) {
        if (const auto info = runtime.require_container_info(request.agent_id)) {
            bench_exec(*info, request.agent_id);
        } else {
            print_figure("container_exec of true", fail(info.error()));
        }
    }
    (void)runtime.remove_container(request.agent_id);
    return all_measured ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    test::use_test_engine_settings();
    test::use_engine_test_run();
    const int status = run(argc, argv);
    test::remove_this_runs_engine_objects();
    return status;
}
