/*
 * Checks that search result entries gain preview images from the pages they link to, within a time
 * limit, and that an entry whose page fails comes back as it went in. The fixture sends requests
 * for chosen host names to a loopback server through a routed network, so a test registers pages,
 * runs the enrichment and then reads which requests the server saw. The lookup tests leave the
 * fixture aside: they put a fake getent first on PATH, or call the system resolver directly, to
 * check that name lookups respect a deadline.
 */
#include "web/previews/enrichment.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fakes/http_server.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/web_network.hpp"
#include "web/common/web_client.hpp"

namespace tarn::web::previews {
namespace {

using testing::HttpReply;
using testing::HttpRequestSeen;

std::string page_with_image(const std::string& image) {
    return fmt::format(R"(<meta property="og:image" content="{}">)", image);
}

class Enrichment : public ::testing::Test {
protected:
    Enrichment() { routes_.route("pages.test", server_.port()); }

    void page(const std::string& path, int status, std::string body) {
        // The handler runs later, when a request arrives, so status and body are captured by
        // value; references to these parameters would dangle by then.
        server_.route(path, [=](const HttpRequestSeen&, HttpReply& reply) {
            reply.send(status, body, {{"Content-Type", "text/html"}});
        });
    }
    Json entry(const std::string& path) const {
        return Json{{"url", fmt::format("http://pages.test{}", path)}};
    }
    Json enrich(Json entries, std::chrono::milliseconds limit = kPreviewTimeLimit) {
        // The network factory ignores its argument and hands out the routed network, which is what
        // lets a made-up host such as pages.test reach the loopback port.
        return enrich_web_search_results(
            std::move(entries), guard_, [this](auto) { return routes_.network(); }, limit);
    }

    testing::LoopbackHttpServer server_;
    testing::RoutedWebNetwork routes_;
    std::shared_ptr<policies::network::NetworkGuardState> guard_ =
        testing::test_network_guard({true, "recommended", {"blocked.test"}, {}, std::nullopt});
};

TEST_F(Enrichment, TheFirstFiveEntriesAreFilledInOrder) {
    routes_.route("pages.test", server_.port());
    Json entries = Json::array();
    for (int i = 0; i < 8; ++i) {
        page(fmt::format("/p{}", i), 200, page_with_image(fmt::format("/img{}.png", i)));
        entries.push_back(entry(fmt::format("/p{}", i)));
    }
    entries.push_back("not an object");
    const auto enriched = enrich(entries);
    ASSERT_EQ(enriched.size(), 9u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(enriched[i]["imageUrl"], fmt::format("http://pages.test/img{}.png", i));
    }
    for (int i = 5; i < 9; ++i) {
        EXPECT_EQ(enriched[i], entries[i]);
    }
    // Eight pages are served, so a count of five shows that entries 5 to 7 were not even
    // requested, rather than fetched and dropped.
    EXPECT_EQ(server_.requests().size(), 5u);
}

TEST_F(Enrichment, FailuresLeaveTheirEntryUnchanged) {
    page("/gone", 404, page_with_image("/x.png"));
    server_.route("/slow", [](const HttpRequestSeen&, HttpReply& reply) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        reply.send(200, page_with_image("/slow.png"), {{"Content-Type", "text/html"}});
    });
    // /hop0 to /hop5 each redirect to the next number, so the image on /hop6 lies six redirects
    // away. The entry is expected to come back without /far.png.
    for (int hop = 0; hop < 6; ++hop) {
        server_.route(fmt::format("/hop{}", hop), [hop](const HttpRequestSeen&, HttpReply& reply) {
            reply.send(302, "", {{"Location", fmt::format("/hop{}", hop + 1)}});
        });
    }
    page("/hop6", 200, page_with_image("/far.png"));
    // The blocked host is routed to the live server on purpose: a request that slipped past the
    // guard would then be recorded and caught by the loop below.
    routes_.route("blocked.test", server_.port());
    const Json entries =
        Json::array({entry("/gone"), entry("/slow"), entry("/hop0"),
                     Json{{"url", "http://10.0.0.1/"}}, Json{{"url", "http://blocked.test/p"}}});
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(enrich(entries, std::chrono::milliseconds(500)), entries);
    // The slow handler sleeps 1500 ms, so finishing under 1400 ms proves that the call gave up at
    // its 500 ms limit instead of waiting for that reply.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1400));
    for (const auto& seen : server_.requests()) {
        EXPECT_NE(seen.target, "/p") << "a blocked host was requested";
    }
}

TEST_F(Enrichment, AnEmptyListFetchesNothing) {
    EXPECT_EQ(enrich(Json::array()), Json::array());
    EXPECT_TRUE(server_.requests().empty());
}

// Linux keeps one directory per thread of the process under /proc/self/task, so the number of
// entries is the number of live threads.
std::size_t thread_count() {
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

// The system lookup stands in for one asking a name server that never answers: it notes its pid
// and waits for good.
TEST(EnrichmentLookup, ALookupThatNeverAnswersEndsAtTheDeadlineAndLeavesNothingRunning) {
    const tarn::testing::TempDir bin;
    const auto pids = bin.path() / "lookups";
    {
        // The inner scope closes the stream, so the script is fully written before it is made
        // executable and run.
        std::ofstream script(bin.path() / "getent");
        // exec replaces the shell with sleep under the same pid, so the pid written by echo $$ is
        // that of the process which must be gone later. Appending keeps the pids of both lookups.
        script << "#!/bin/sh\necho $$ >> '" << pids.string() << "'\nexec sleep 600\n";
    }
    ::chmod((bin.path() / "getent").c_str(), 0755);
    // The old PATH stays behind the temporary directory because the script still has to find
    // sleep.
    const tarn::testing::ScopedEnv path{
        {"PATH", bin.path().string() + ":" + std::string(std::getenv("PATH"))}};
    const auto guard =
        testing::test_network_guard({true, "recommended", {}, {}, std::nullopt});
    const Json entries = Json::array({Json{{"url", "http://silent.example.com/a"}},
                                      Json{{"url", "http://silent.example.com/b"}}});
    // The web tools' one client, and its thread, live for the process: made before the count.
    (void)common::shared_web_http_client();
    const std::size_t threads_before = thread_count();

    EXPECT_EQ(enrich_web_search_results(entries, guard), entries);

    EXPECT_EQ(thread_count(), threads_before);
    std::ifstream noted(pids);
    int lookups = 0;
    // The counter rises only after a successful read, so it equals the number of pids noted. Both
    // entries share one host, and two lookups are still expected.
    for (pid_t pid = 0; noted >> pid; ++lookups) {
        // Signal 0 sends nothing and only tests whether the pid exists. An ended child that nobody
        // has waited for still exists, so ESRCH means the lookup was reaped as well as stopped.
        EXPECT_EQ(::kill(pid, 0), -1) << "lookup " << pid << " still runs";
        EXPECT_EQ(errno, ESRCH);
    }
    EXPECT_EQ(lookups, 2);
}

TEST(EnrichmentLookup, TheSystemLookupAnswersTheStreamAddressesOnce) {
    // getent prints a line per socket type, so one address appears three times here. Keeping the
    // STREAM lines gives it once, and the malformed and blank lines add nothing.
    EXPECT_EQ(common::getent_stream_addresses("93.184.215.14   STREAM example.com\n"
                                              "93.184.215.14   DGRAM  \n"
                                              "93.184.215.14   RAW    \n"
                                              "2606:2800::1    STREAM \n"
                                              "garbage\n"
                                              "  \n"),
              (std::vector<std::string>{"93.184.215.14", "2606:2800::1"}));
    const auto found = common::system_resolver_until(std::chrono::steady_clock::now() +
                                                      kPreviewTimeLimit)("localhost", 80);
    ASSERT_TRUE(found) << found.error();
    EXPECT_FALSE(found->empty());
    for (const std::string& address : *found) {
        EXPECT_TRUE(address == "127.0.0.1" || address == "::1") << address;
    }
}

} // namespace
} // namespace tarn::web::previews
