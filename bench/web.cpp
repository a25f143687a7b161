// Milliseconds per page of the web fetch tool (address test, guarded fetch through its own
// client, body cap) against a bare libcurl fetch of the same loopback page (the floor), in the
// same run. Prints figures and the goal; asserts nothing.

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "elapsed.hpp"
#include "fakes/http_server.hpp"
#include "goal_row.hpp"
#include "support/web_network.hpp"
#include "web/fetch/host_fetch.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 200;
constexpr std::size_t kPageBytes = 256 * 1024;
// Of the bare fetch's time per page.
constexpr double kGoal = 2.0;

std::size_t discard(char*, std::size_t size, std::size_t count, void* total) {
    *static_cast<std::size_t*>(total) += size * count;
    return size * count;
}

// One easy handle per page, as the tool starts one transfer per page. The server closes every
// connection, so neither side reuses one.
tarn::Result<double> bare_curl_ms(const std::string& url) {
    std::vector<double> samples;
    for (int round = 0; round < kRounds; ++round) {
        const auto started = Clock::now();
        CURL* curl = curl_easy_init();
        std::size_t received = 0;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        const CURLcode code = curl_easy_perform(curl);
        curl_easy_cleanup(curl);
        if (code != CURLE_OK || received != kPageBytes) {
            return tarn::fail(std::string("bare fetch failed: ") + curl_easy_strerror(code));
        }
        samples.push_back(tarn::bench::millis_since(started));
    }
    return tarn::bench::median(samples);
}

tarn::Result<double> guarded_ms(const std::string& url, tarn::testing::RoutedWebNetwork& routes,
                                const tarn::policies::network::NetworkGuardState& guard) {
    std::vector<double> samples;
    for (int round = 0; round < kRounds; ++round) {
        const auto started = Clock::now();
        const auto result = tarn::web::fetch::tool_web_fetch(url, guard, routes.network());
        if (!result || !result->success || result->content.size() != kPageBytes) {
            return tarn::fail("guarded fetch failed: " +
                              (result ? result->content : result.error()));
        }
        samples.push_back(tarn::bench::millis_since(started));
    }
    return tarn::bench::median(samples);
}

} // namespace

int main() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    tarn::testing::LoopbackHttpServer server;
    const std::string page(kPageBytes, 'p');
    server.route("/page", [&page](const auto&, auto& reply) {
        reply.send(200, page, {{"Content-Type", "text/html"}});
    });
    tarn::testing::RoutedWebNetwork routes;
    routes.route("www.bench-site.test", server.port());
    auto guard = tarn::testing::test_network_guard(
        {true, "recommended", {"blocked.test"}, {}, std::nullopt});

    const auto floor_ms = bare_curl_ms(server.url("/page"));
    const auto tool_ms = guarded_ms("http://www.bench-site.test/page", routes, *guard);
    tarn::bench::print_goal_row(
        {"web fetch tool vs a bare libcurl fetch", tool_ms, floor_ms, kGoal});
    if (!floor_ms || !tool_ms) {
        return 1;
    }
    std::printf("web fetch of a %zu KiB loopback page, median of %d %s\n", kPageBytes / 1024,
                kRounds, tarn::bench::machine_load().c_str());
    std::printf("  floor: bare libcurl fetch   %.3f ms\n", *floor_ms);
    std::printf("  tool_web_fetch (guarded)    %.3f ms  (%.2fx the floor; goal <= %.1fx)\n",
                *tool_ms, *tool_ms / *floor_ms, kGoal);
    return 0;
}
