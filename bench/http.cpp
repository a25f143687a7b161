// Bytes per second of one loopback body streamed to the page through the HTTP extension,
// against the curl program fetching the same body in the same run. Prints; asserts nothing.
// Needs a display: run under `xvfb-run -a dbus-run-session --`.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "fakes/http_server.hpp"
#include "support/app_session.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBodyBytes = 64 << 20;
constexpr int kRounds = 3;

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
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        best = best < 0 ? seconds : std::min(best, seconds);
    }
    return best;
}

// The page reads the body the way the interface's adapters do; it times itself.
constexpr const char* kPageRead = R"JS(
    const ipc = window.__TARN_IPC__;
    const started = performance.now();
    const rid = await ipc.invoke('plugin:http|fetch',
        { clientConfig: { method: 'GET', url: args[0], headers: [], data: null } });
    const response = await ipc.invoke('plugin:http|fetch_send', { rid });
    let bytes = 0;
    let reads = 0;
    while (true) {
      const chunk = Uint8Array.fromBase64(await ipc.invoke('plugin:http|fetch_read_body',
                                                            { rid: response.rid }));
      reads++;
      if (chunk[chunk.length - 1] === 1) break;
      bytes += chunk.length - 1;
    }
    return { bytes, reads, ms: performance.now() - started };
)JS";

} // namespace

int main() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        std::fprintf(stderr, "DISPLAY is not set: run under `xvfb-run -a dbus-run-session --`\n");
        return 1;
    }
    const std::string body(kBodyBytes, 'x');
    tarn::testing::LoopbackHttpServer server;
    server.route("/blob", [&](const tarn::testing::HttpRequestSeen&,
                              tarn::testing::HttpReply& reply) { reply.send(200, body); });
    const std::string url = server.url("/blob");

    const double curl = curl_seconds(url);
    if (curl < 0) {
        std::fprintf(stderr, "curl could not fetch %s\n", url.c_str());
        return 1;
    }

    auto session = tarn::testing::AppSession::start(
        {TARN_APP_BINARY,
         {"--automation"},
         "document.readyState === 'complete' && typeof window.__TARN_IPC__ === 'object'"});
    if (!session) {
        std::fprintf(stderr, "%s\n", session.error().c_str());
        return 1;
    }
    if (auto limit = (*session)->driver().set_timeouts(600s); !limit) {
        std::fprintf(stderr, "%s\n", limit.error().c_str());
        return 1;
    }
    double page_best = -1;
    std::uint64_t reads = 0;
    for (int round = 0; round < kRounds; ++round) {
        auto outcome = (*session)->run(kPageRead, tarn::Json::array({url}));
        if (!outcome || !outcome->ok || outcome->value["bytes"] != kBodyBytes) {
            std::fprintf(stderr, "the page could not read the body: %s\n",
                         outcome ? outcome->value.dump().c_str() : outcome.error().c_str());
            return 1;
        }
        const double seconds = outcome->value["ms"].get<double>() / 1000;
        if (page_best < 0 || seconds < page_best) {
            page_best = seconds;
            reads = outcome->value["reads"].get<std::uint64_t>();
        }
    }
    (*session)->stop();

    const double curl_rate = mib_per_second(kBodyBytes, curl);
    const double page_rate = mib_per_second(kBodyBytes, page_best);
    fmt::print("body: {} MiB over loopback, best of {} runs each\n", kBodyBytes >> 20, kRounds);
    fmt::print("curl program:               {:10.1f} MiB/s\n", curl_rate);
    fmt::print("HTTP extension to the page: {:10.1f} MiB/s ({} reads)\n", page_rate, reads);
    fmt::print("ratio (goal >= 0.5):        {:10.3f}\n", page_rate / curl_rate);
    return 0;
}
