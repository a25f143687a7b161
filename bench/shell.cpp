// Figures for the host shell tool; prints, never asserts.
//   bench_shell [round trips]
// Goals: a trivial command through tool_shell costs little more than starting `sh -c true`;
// the PTY reader keeps up with `yes | head -c 100M` about as well as `cat` to /dev/null.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "app/resources.hpp"
#include "elapsed.hpp"
#include "goal_row.hpp"
#include "platform/process/run_program.hpp"
#include "platform/pty/pty.hpp"
#include "policies/mount/setup.hpp"
#include "policies/mount/state.hpp"
#include "policies/network/setup.hpp"
#include "shell_sessions/registry.hpp"
#include "shell_sessions/setup.hpp"
#include "support/command_harness.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tarn;
using Clock = std::chrono::steady_clock;
using tarn::bench::seconds_since;

// Returns the mean wall time of one run in seconds, which main scales by 1e3 for printing: 200
// runs taking 0.4 s give 0.002, shown as 2.000 ms. The outcome of each run is discarded, so a
// script that fails still counts as a run.
double spawn_sh(const std::string& script, int runs) {
    const platform::process::HostCommand run{
        "sh", {"-c", script}, platform::process::Streams::Capture};
    const auto start = Clock::now();
    for (int i = 0; i < runs; ++i) {
        (void)platform::process::run_program(run);
    }
    return seconds_since(start) / runs;
}

double tool_shell_round_trips(testing::CommandHarness& harness, const fs::path& ws,
                              const Json& extra, int runs) {
    Json arguments = {{"command", "true"}, {"workspaceRoot", ws.string()}};
    // Keys in `extra` are added to the base arguments or replace them. A sessionId makes every
    // call name the same session, while an empty object leaves the call without one.
    arguments.update(extra);
    const auto call = [&] {
        if (const auto answer = harness.call("tool_shell", arguments); !answer.ok) {
            tarn::bench::fail_with("tool_shell: " + answer.value.dump());
        }
    };
    // One untimed call before the clock starts keeps first-call setup, such as starting a named
    // session, out of the mean. With 200 runs the tool is therefore called 201 times.
    call();
    const auto start = Clock::now();
    for (int i = 0; i < runs; ++i) {
        call();
    }
    return seconds_since(start) / runs;
}

// The same output read from a pseudo-terminal with nothing done to it.
double bare_pty_read(const std::string& script) {
    auto pair = platform::pty::open_pty({30, 120});
    if (!pair) {
        return 0;
    }
    auto child = platform::pty::spawn_on_slave({"sh", {"-c", script}, {}, std::nullopt}, *pair);
    // The parent lets go of its slave end before reading. If it stayed open here, the master would
    // not report the end of output after the shell exits, and the loop below would block.
    pair->slave = {};
    const auto start = Clock::now();
    char buffer[4096];
    // On Linux a master whose last slave end has closed fails the read with EIO rather than
    // returning 0, so the test is for a positive count, which ends the loop in both cases.
    while (::read(pair->master.get(), buffer, sizeof buffer) > 0) {
    }
    // Taken before the child is reaped, so waiting for its exit is not part of the read time.
    const double elapsed = seconds_since(start);
    if (child) {
        (*child)->reap();
    }
    return elapsed;
}

} // namespace

int main(int argc, char** argv) {
    // The argument sets only the number of round trips; the throughput part below has fixed
    // counts.
    const int runs = argc > 1 ? std::atoi(argv[1]) : 200;
    testing::CommandHarness harness;
    testing::TempDir workspace;
    // Symbolic links are resolved once here, so the root added to the allowlist and the
    // workspaceRoot sent with each call are the same string.
    const auto ws = fs::canonical(workspace.path());
    (void)policies::mount::register_mount_policy(harness.app());
    (void)policies::network::register_network_guard(harness.app(),
                                                    app::network_guard_bundle_json());
    shell_sessions::register_shell_services(harness.app());
    auto policy = harness.app().state<policies::mount::MountPolicyState>();
    auto allowlist = policy->current_allowlist();
    // This changes a local copy, which takes effect only through replace_allowlist. Both steps
    // come before the first tool_shell call that names the workspace.
    allowlist.allowed_roots.push_back({ws.string(), true, std::nullopt});
    policy->replace_allowlist(allowlist);

    fmt::print("Round trip of `true` ({} runs)  {}\n", runs, tarn::bench::machine_load());
    // The divisor for both ratios below: a floor of 2 ms and a session call of 3 ms print as ratio
    // 1.50.
    const double floor = spawn_sh("true", runs);
    const double persistent = tool_shell_round_trips(harness, ws, {{"sessionId", "bench"}}, runs);
    const double one_off = tool_shell_round_trips(harness, ws, Json::object(), runs);
    fmt::print("  {:<40} {:8.3f} ms  {}\n", "sh -c true (floor)", floor * 1e3,
               tarn::bench::machine_load());
    fmt::print("  {:<40} {:8.3f} ms  ratio {:.2f}  {}\n", "tool_shell, persistent session",
               persistent * 1e3, persistent / floor, tarn::bench::machine_load());
    fmt::print("  {:<40} {:8.3f} ms  ratio {:.2f}  {}\n", "tool_shell, one-off session",
               one_off * 1e3, one_off / floor, tarn::bench::machine_load());

    const std::string producer = "yes | head -c 100M";
    // A mean of three runs, while the two PTY figures come from a single run each. Sending the
    // output to /dev/null leaves the capturing parent no bulk data to read.
    const double cat_floor = spawn_sh(producer + " | cat > /dev/null", 3);
    const double bare_pty = bare_pty_read(producer);
    auto sessions = harness.app().state<shell_sessions::ShellSessionManager>();
    const auto start = Clock::now();
    (void)harness.app().runtime().block_on(sessions->exec_host(
        "throughput", producer, ws.string(), {}, std::chrono::minutes(30), nullptr));
    const double pty = seconds_since(start);
    // head's 100M is 104,857,600 bytes, or 104.8576 MB in decimal units, so a run of 0.5 s prints
    // as 209.7 MB/s.
    constexpr double kMegabytes = 100.0 * 1024 * 1024 / 1e6;
    fmt::print("Output of `{}` (100 MiB)  {}\n", producer, tarn::bench::machine_load());
    fmt::print("  {:<40} {:8.3f} s  {:8.1f} MB/s  {}\n", "| cat > /dev/null (floor)", cat_floor,
               kMegabytes / cat_floor, tarn::bench::machine_load());
    fmt::print("  {:<40} {:8.3f} s  {:8.1f} MB/s  ratio {:.2f}  {}\n",
               "bare read loop on a PTY (kernel floor)", bare_pty, kMegabytes / bare_pty,
               bare_pty / cat_floor, tarn::bench::machine_load());
    // The second ratio divides by the bare PTY time, which separates the cost of the reader and
    // its session from what the kernel's terminal already costs.
    fmt::print("  {:<40} {:8.3f} s  {:8.1f} MB/s  ratio {:.2f} (to the bare PTY {:.2f})  {}\n",
               "through the PTY reader", pty, kMegabytes / pty, pty / cat_floor, pty / bare_pty,
               tarn::bench::machine_load());
    tarn::bench::print_figure_row("tool_shell `true`, persistent session, vs sh -c",
                                  persistent * 1e3, floor * 1e3);
    tarn::bench::print_figure_row("tool_shell `true`, one-off session, vs sh -c", one_off * 1e3,
                                  floor * 1e3);
    tarn::bench::print_figure_row("100 MiB of output through the PTY reader vs cat", pty * 1e3,
                                  cat_floor * 1e3);
    // Comes after the last measurement, so the time this takes is in none of the figures, and
    // while the harness that owns the runtime is still alive.
    harness.app().runtime().block_on(sessions->drop_sessions_with_prefix(""));
    return 0;
}
