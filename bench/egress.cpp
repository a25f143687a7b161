// Figures for the egress proxy; prints, never asserts.
//   bench_egress
// 1. A batch of HTTP requests from a proxy-enforced agent container through the proxy, against
//    the same batch from a container on the egress network straight to the server (the floor),
//    in the same run; the server is this host on the egress network.
// 2. The traffic metrics parse of a 100,000-line access log, against a bare line count of it.
// Uses the local stand-in proxy image the container tests build (nothing is pulled).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "containers/egress_proxy/metrics.hpp"
#include "containers/egress_proxy/names.hpp"
#include "containers/runtime/container_runtime.hpp"
#include "containers/runtime/naming.hpp"
#include "containers/runtime/start_container.hpp"
#include "containers/runtime/vuvaviz_control.hpp"
#include "elapsed.hpp"
#include "fakes/http_server.hpp"
#include "goal_row.hpp"
#include "platform/text/ascii.hpp"
#include "support/egress_proxy_image.hpp"
#include "support/engine_test_run.hpp"
#include "support/podman_test_engine.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace proxy = tarn::containers::egress_proxy;
using namespace tarn;
using tarn::bench::median_ms;

// Takes medians over repeated rounds for two unrelated jobs: parsing a log built in memory, and
// fetching from a small HTTP server on this host out of two containers. The parse needs no
// container engine and runs first, so its figures appear even where podman cannot run. The second
// job starts the proxy, finds the network's gateway, serves on it, starts both containers, checks
// each with one batch and then times them. Its outcome, figure or failure, goes through
// report_proxied, and containers are addressed by names that must come out the same at start, use
// and removal.
constexpr int kRounds = 9;
// All the requests of a batch are made by one exec, which spreads the cost of starting it over 50
// fetches.
constexpr int kRequestsPerRound = 50;
constexpr int kLogLines = 100000;
constexpr const char* kAgent = "bench-egress";

std::string floor_container() {
    return tarn::testing::run_object_name("bench-egress-floor");
}

// A mix of allowed and blocked lines over a week, as the proxy writes them.
std::string synthetic_log() {
    std::string log;
    // Lines are 6 seconds apart, so 100,000 of them cover 600,000 seconds, just inside the 604,800
    // of seven days; raising kLogLines past 100,800 would run beyond the end.
    const std::int64_t start = 1797681600 - 7 * 86400;
    for (int line = 0; line < kLogLines; ++line) {
        log += fmt::format("VUVAVIZ|{}|{}|host{}.example.test|203.0.113.{}|443|{}|{}\n",
                           start + line * 6, line % 4 == 0 ? "00010" : "00000", line % 40,
                           line % 250, 100 + line % 900, 400 + line % 3000);
    }
    return log;
}

void bench_metrics_parse() {
    const std::string log = synthetic_log();
    std::uint64_t routed = 0;
    // The log is built once, outside the timing. The lambda stores its result in routed, which is
    // printed below, so the parse has a visible effect.
    const double parse_ms =
        median_ms(kRounds, [&] { routed = proxy::parse_vuvaviz_metrics(log, 0).requests_routed; });
    std::size_t lines = 0;
    const double count_ms = median_ms(kRounds, [&] {
        lines = static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
    });
    std::printf("metrics parse of %d lines (%zu routed): %.2f ms median  %s\n", kLogLines,
                static_cast<std::size_t>(routed), parse_ms, tarn::bench::machine_load().c_str());
    std::printf("bare line count (floor, %zu lines):      %.2f ms median  ratio %.1f  %s\n", lines,
                count_ms, count_ms > 0 ? parse_ms / count_ms : 0.0,
                tarn::bench::machine_load().c_str());
    tarn::bench::print_figure_row("egress metrics of a 100,000-line log vs a line count", parse_ms,
                                  count_ms);
}

int fetch_batch(const std::string& container, const std::string& url, bool direct) {
    std::vector<std::string> arguments = {"exec", container, "/usr/local/bin/fake-proxy-fetch",
                                          url};
    if (direct) {
        arguments.emplace_back("--direct");
    }
    arguments.push_back(std::to_string(kRequestsPerRound));
    // A run that yields no exit code becomes -1, which callers count as a failure like any other
    // non-zero value.
    return tarn::testing::run_podman(arguments).exit_code.value_or(-1);
}

// One place for the row's label, so success and every kind of failure land under the same name.
void report_proxied(tarn::Result<double> ours, tarn::Result<double> floor) {
    tarn::bench::print_figure_row("requests through the egress proxy vs direct", std::move(ours),
                                  std::move(floor));
}

void report_proxied_failure(const std::string& why) {
    report_proxied(tarn::fail(why), tarn::fail(why));
}

void bench_proxied_requests() {
    // Leaves before anything is created, but still prints a row with the reason, so the benchmark
    // does not just vanish from the results.
    if (auto reason = tarn::testing::podman_unavailable_reason()) {
        std::printf("proxied requests: podman cannot run here: %s\n", reason->c_str());
        report_proxied_failure("podman cannot run here: " + *reason);
        return;
    }
    tarn::testing::provide_proxy_image();
    tarn::testing::TempDir root;
    // Resolves symbolic links in the temporary path, so the workspace and the allowed root below
    // are given as the same real path.
    const fs::path workspace = fs::canonical(root.path());
    containers::runtime::ContainerRuntime runtime(std::nullopt);
    const auto started = containers::runtime::start_vuvaviz_service(runtime, {});
    if (!started) {
        std::printf("proxy start failed: %s\n", started.error().c_str());
        report_proxied_failure("proxy start failed: " + started.error());
        return;
    }
    // The gateway is this host's own address on the egress network. podman ends the formatted
    // value with a newline, which has to be trimmed before the server can bind to it.
    const std::string gateway(platform::text::trim(
        tarn::testing::run_podman({"network", "inspect", proxy::egress_network(), "--format",
                                   "{{range .Subnets}}{{.Gateway}}{{end}}"})
            .standard_output));
    tarn::testing::LoopbackHttpServer outside(gateway, tarn::testing::HttpServerScope::LocalBridge);
    outside.route("/", [](const auto&, auto& reply) { reply.send(200, "ok"); });
    // podman resolves this name to the host inside a container, so both containers can be given
    // the same address to fetch.
    const std::string url = fmt::format("http://host.containers.internal:{}/", outside.port());

    containers::runtime::AgentContainerRequest request;
    request.agent_id = kAgent;
    request.workspace_path = workspace.string();
    request.allowlist.allowed_roots = {{workspace.string(), true, std::nullopt}};
    request.image = tarn::testing::test_proxy_image();
    request.network_mode = containers::runtime::ContainerNetworkMode::ProxyEnforced;
    const auto agent =
        containers::runtime::start_agent_container(runtime, request, [](auto&&...) {});
    // A leftover container of this name would make the run below fail; a zero timeout skips the
    // grace period for stopping.
    tarn::testing::run_podman({"rm", "-f", "-t", "0", floor_container()});
    // The image's entrypoint is replaced by a sleep, which keeps the container up for later execs;
    // the image is the agent's, so the fetch program is there too. The result is not looked at
    // here: a container that did not start shows up as a failed direct check below.
    tarn::testing::run_podman({"run", "-d", "--name", floor_container(), "--network",
                               proxy::egress_network(), "--entrypoint", "sleep",
                               tarn::testing::test_proxy_image(), "infinity"});
    if (!agent) {
        std::printf("agent start failed: %s\n", agent.error().c_str());
        report_proxied_failure("agent start failed: " + agent.error());
    } else {
        const std::string name = containers::runtime::container_name_for_bot(kAgent);
        // One untimed batch each, so the proxy and both execs are warm.
        const int proxied_check = fetch_batch(name, url, false);
        const int direct_check = fetch_batch(floor_container(), url, true);
        // Checked before timing because a batch that fails at once would otherwise look like a
        // very fast one.
        if (proxied_check != 0 || direct_check != 0) {
            std::printf("requests failed: through the proxy %d, direct %d\n", proxied_check,
                        direct_check);
            report_proxied_failure(fmt::format("requests failed: through the proxy {}, direct {}",
                                               proxied_check, direct_check));
        } else {
            int failed_batches = 0;
            // Each round includes the podman exec itself, on both sides. That shared cost pulls
            // the ratio towards 1, so it understates what the proxy adds per request.
            const double proxied_ms =
                median_ms(kRounds, [&] { failed_batches += fetch_batch(name, url, false) != 0; });
            const double direct_ms = median_ms(
                kRounds, [&] { failed_batches += fetch_batch(floor_container(), url, true) != 0; });
            std::printf("%d requests through the proxy (enforced agent): %.1f ms median  %s\n",
                        kRequestsPerRound, proxied_ms, tarn::bench::machine_load().c_str());
            std::printf("%d requests direct from the egress network (floor): %.1f ms median  "
                        "ratio %.2f  %s\n",
                        kRequestsPerRound, direct_ms, direct_ms > 0 ? proxied_ms / direct_ms : 0.0,
                        tarn::bench::machine_load().c_str());
            // One failure among the 18 timed batches is enough to replace the figure in the row,
            // though the medians printed above stay as they are.
            if (failed_batches > 0) {
                report_proxied_failure(fmt::format("{} timed batches failed", failed_batches));
            } else {
                report_proxied(proxied_ms, direct_ms);
            }
        }
    }
    // Reached after a failed agent start, a failed check and a finished timing alike, which is why
    // the branches above do not return.
    tarn::testing::run_podman({"rm", "-f", "-t", "0", floor_container()});
    tarn::testing::run_podman(
        {"rm", "-f", "-t", "0", containers::runtime::container_name_for_bot(kAgent)});
    (void)containers::runtime::stop_vuvaviz_service(runtime);
}

} // namespace

int main() {
    // Both calls come before the first podman command and the first container name, since those
    // depend on the engine settings and on the run.
    tarn::testing::use_test_engine_settings();
    tarn::testing::use_engine_test_run();
    bench_metrics_parse();
    bench_proxied_requests();
    // The early exits of the proxy benchmark return to main, so this removal runs after them as
    // well.
    tarn::testing::remove_this_runs_engine_objects();
    return 0;
}
