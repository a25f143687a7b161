// Bytes per second of one loopback body streamed to the page through the HTTP extension (from
// its one-time body URL, and chunk by chunk through fetch_read_body), against a bare WebKit
// page's own fetch() of the same server (the webview's floor; the application's page may connect
// only to itself) and the curl program, in the same run.
// Prints figures and the goal; asserts nothing. Needs a display: run under
// `xvfb-run -a dbus-run-session --`.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "app_window.hpp"
#include "elapsed.hpp"
#include "fakes/http_server.hpp"
#include "goal_row.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBodyBytes = 64 << 20;
constexpr int kRounds = 3;
// Of the page's own fetch() of the same server.
constexpr double kGoal = 0.8;

double mib_per_second(std::size_t bytes, double seconds) {
    return static_cast<double>(bytes) / (1 << 20) / seconds;
}

// The best of a few curl runs, in seconds; negative when curl failed.
double curl_seconds(const std::string& url) {
    double best = -1;
    const std::string command = fmt::format("curl -s -f -o /dev/null '{}'", url);
    for (int round = 0; round < kRounds; ++round) {
        const auto started = Clock::now();
        if (std::system(command.c_str()) != 0) {
            return -1;
        }
        const double seconds = tarn::bench::seconds_since(started);
        best = best < 0 ? seconds : std::min(best, seconds);
    }
    return best;
}

// Page code that times itself reading the body at args[0]; `read` resolves with the byte count.
constexpr const char* kPageTimed = R"JS(
    const ipc = window.__TARN_IPC__;
    const drain = async (stream) => {
      let bytes = 0;
      for (const reader = stream.getReader();;) {
        const { done, value } = await reader.read();
        if (done) return bytes;
        bytes += value.length;
      }
    };
    const send = async () => {
      const rid = await ipc.invoke('plugin:http|fetch',
          { clientConfig: { method: 'GET', url: args[0], headers: [], data: null } });
      return ipc.invoke('plugin:http|fetch_send', { rid });
    };
    const started = performance.now();
    const bytes = await read();
    return { bytes, ms: performance.now() - started };
)JS";

// The way the interface's shellFetch reads bodies.
constexpr const char* kBodyUrl = R"JS(
    const read = async () => drain((await fetch((await send()).bodyUrl)).body);
)JS";

// Chunk by chunk, for callers that read with fetch_read_body.
constexpr const char* kChunkReads = R"JS(
    const read = async () => {
      const { rid } = await send();
      let bytes = 0;
      for (;;) {
        const chunk = Uint8Array.fromBase64(await ipc.invoke('plugin:http|fetch_read_body', { rid }));
        if (chunk[chunk.length - 1] === 1) return bytes;
        bytes += chunk.length - 1;
      }
    };
)JS";

// The webview's own network path to the same server, in the bare page.
constexpr const char* kPageFetch = R"JS(
    const read = async () => drain((await fetch(args[0])).body);
)JS";

// The best of kRounds page runs, in seconds.
tarn::Result<double> page_seconds(tarn::testing::AppSession& session, const char* reader,
                                  const std::string& url) {
    double best = -1;
    for (int round = 0; round < kRounds; ++round) {
        auto outcome = session.run(std::string(reader) + kPageTimed, tarn::Json::array({url}));
        if (!outcome || !outcome->ok || outcome->value["bytes"] != kBodyBytes) {
            return tarn::fail(fmt::format("the page could not read the body: {}",
                                          outcome ? outcome->value.dump() : outcome.error()));
        }
        const double seconds = outcome->value["ms"].get<double>() / 1000;
        best = best < 0 ? seconds : std::min(best, seconds);
    }
    return best;
}

// The best of kRounds runs of `reader` in the window, when it started.
tarn::Result<double> in_session(tarn::Result<std::unique_ptr<tarn::testing::AppSession>>& session,
                                const char* reader, const std::string& url) {
    if (!session) {
        return tarn::fail(session.error());
    }
    if (auto limit = (*session)->driver().set_timeouts(600s); !limit) {
        return tarn::fail(limit.error());
    }
    return page_seconds(**session, reader, url);
}

} // namespace

int main() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        std::fprintf(stderr, "DISPLAY is not set: run under `xvfb-run -a dbus-run-session --`\n");
        return 1;
    }
    const std::string body(kBodyBytes, 'x');
    tarn::testing::LoopbackHttpServer server;
    server.route("/blob",
                 [&](const tarn::testing::HttpRequestSeen&, tarn::testing::HttpReply& reply) {
                     reply.send(200, body, {{"Access-Control-Allow-Origin", "*"}});
                 });
    const std::string url = server.url("/blob");

    const double curl = curl_seconds(url);
    if (curl < 0) {
        std::fprintf(stderr, "curl could not fetch %s\n", url.c_str());
        return 1;
    }

    auto bare = tarn::testing::AppSession::start({std::string(TARN_BENCH_APP_DIR) + "/ipc_echo_app",
                                                  {"--automation"},
                                                  "document.readyState === 'complete'"});
    auto page_fetch = in_session(bare, kPageFetch, url);
    if (bare) {
        (*bare)->stop();
    }
    auto session = tarn::bench::start_app_window();
    auto body_url = in_session(session, kBodyUrl, url);
    auto chunk_reads = in_session(session, kChunkReads, url);
    if (session) {
        (*session)->stop();
    }
    const auto ms = [](const tarn::Result<double>& seconds) -> tarn::Result<double> {
        if (!seconds) {
            return tarn::fail(seconds.error());
        }
        return *seconds * 1000;
    };
    // The rate goal as a time: at most 1 / kGoal of the floor's time for the same bytes.
    tarn::bench::print_goal_row({"64 MiB body to the page via its body URL vs fetch()",
                                 ms(body_url), ms(page_fetch), 1 / kGoal});
    tarn::bench::print_figure_row("64 MiB body to the page in chunks vs fetch()", ms(chunk_reads),
                                  ms(page_fetch));
    tarn::bench::print_figure_row("64 MiB body to the page via its body URL vs curl", ms(body_url),
                                  curl * 1000);
    for (const auto* result : {&page_fetch, &body_url, &chunk_reads}) {
        if (!*result) {
            std::fprintf(stderr, "%s\n", result->error().c_str());
            return 1;
        }
    }

    const auto rate = [](double seconds) { return mib_per_second(kBodyBytes, seconds); };
    const double ratio = rate(*body_url) / rate(*page_fetch);
    fmt::print("body: {} MiB over loopback, best of {} runs each  {}\n", kBodyBytes >> 20, kRounds,
               tarn::bench::machine_load());
    fmt::print("  curl program:                          {:10.1f} MiB/s  {}\n", rate(curl),
               tarn::bench::machine_load());
    fmt::print("  page's own fetch() (webview floor):    {:10.1f} MiB/s  {}\n", rate(*page_fetch),
               tarn::bench::machine_load());
    fmt::print("  HTTP extension, body URL (shellFetch): {:10.1f} MiB/s  {}\n", rate(*body_url),
               tarn::bench::machine_load());
    fmt::print("  HTTP extension, fetch_read_body:       {:10.1f} MiB/s  {}\n", rate(*chunk_reads),
               tarn::bench::machine_load());
    fmt::print("\nGoal\n");
    fmt::print("  body URL >= {:.1f}x the page's own fetch(): {:.2f}x -> {}  {}\n", kGoal, ratio,
               ratio >= kGoal ? "met" : "MISSED", tarn::bench::machine_load());
    return 0;
}
