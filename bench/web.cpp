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

// One bare fetch: one easy handle per page, as the tool starts one transfer per page. The server
// closes every connection, so neither side reuses one.
tarn::Result<double> bare_curl_page_ms(const std::string& url) {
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
    return tarn::bench::millis_since(started);
}

tarn::Result<double> guarded_page_ms(const std::string& url,
                                     tarn::testing::RoutedWebNetwork& routes,
                                     const tarn::policies::network::NetworkGuardState& guard) {
    const auto started = Clock::now();
    const auto result = tarn::web::fetch::tool_web_fetch(url, guard, routes.network());
    if (!result || !result->success || result->content.size() != kPageBytes) {
        return tarn::fail("guarded fetch failed: " + (result ? result->content : result.error()));
    }
    return tarn::bench::millis_since(started);
}

struct Figures {
    tarn::Result<double> floor_ms;
    tarn::Result<double> tool_ms;
};

// The two fetches take turns page by page, each going first every other page, so that other
// work on the machine weighs on both alike; each figure is the median of its pages.
Figures measure(const std::string& bare_url, const std::string& tool_url,
                tarn::testing::RoutedWebNetwork& routes,
                const tarn::policies::network::NetworkGuardState& guard) {
    std::vector<double> floor_samples;
    std::vector<double> tool_samples;
    for (int round = 0; round < kRounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            if ((round + turn) % 2 == 0) {
                const auto ms = bare_curl_page_ms(bare_url);
                if (!ms) {
                    return {ms, ms};
                }
                floor_samples.push_back(*ms);
            } else {
                const auto ms = guarded_page_ms(tool_url, routes, guard);
                if (!ms) {
                    return {ms, ms};
                }
                tool_samples.push_back(*ms);
            }
        }
    }
    return {tarn::bench::median(floor_samples), tarn::bench::median(tool_samples)};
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

    const auto [floor_ms, tool_ms] =
        measure(server.url("/page"), "http://www.bench-site.test/page", routes, *guard);
    tarn::bench::print_goal_row(
        {"web fetch tool vs a bare libcurl fetch", tool_ms, floor_ms, kGoal});
    if (!floor_ms || !tool_ms) {
        return 1;
    }
    std::printf("web fetch of a %zu KiB loopback page, medians of %d pages each, in turn %s\n",
                kPageBytes / 1024, kRounds, tarn::bench::machine_load().c_str());
    std::printf("  floor: bare libcurl fetch   %.3f ms\n", *floor_ms);
    std::printf("  tool_web_fetch (guarded)    %.3f ms  (%.2fx the floor; goal <= %.1fx)\n",
                *tool_ms, *tool_ms / *floor_ms, kGoal);
    return 0;
}
