/*
 * Drives the Web Search service on a real Podman engine through start, search, stop, restart, a
 * failed replacement and a missing image. The fixture fills one service description with a
 * container name, port and root folder for this run, and the tests pass it, or an altered copy, to
 * the service functions. Results are checked from two sides: the texts and states those functions
 * return, and the containers Podman lists. Containers under the run's name are removed before and
 * after each test, so a test starts with the image but no container.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "product/engine_names.hpp"
#include "support/engine_test_run.hpp"
#include "support/podman_test_engine.hpp"
#include "support/temp_dir.hpp"
#include "support/web_images.hpp"
#include "support/web_network.hpp"
#include "web/search/backends.hpp"
#include "web/search_service/control.hpp"
#include "web/search_service/snapshot.hpp"

namespace tarn::web::search_service {
namespace {

using testing::run_podman;

// Tests the port by binding to it and letting go at once, so the answer holds for the moment of
// the call and reserves nothing.
bool loopback_port_is_free(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

// A loopback port of this run's own. One the system hands out (port 0) goes back to the pool
// whenever the service's container stops, and a run beside takes it for its own service, whose
// answers this run then reads: the port comes from this process's id, below the system's range.
std::uint16_t run_own_loopback_port() {
    // Starts between 20000 and 31999: process id 45678 leaves 9678 after the division by 12000 and
    // gives port 29678. Ids that lie 12000 apart start at the same port, and the loop below then
    // moves on from one already taken.
    auto port = static_cast<std::uint16_t>(20000 + ::getpid() % 12000);
    while (!loopback_port_is_free(port)) {
        ++port;
    }
    return port;
}

// The engine's own default network may be shadowed on a test machine (a stale bridge with the
// same subnet); the service's container runs on a network of its own, made the default.
void use_own_default_network() {
    const std::string network = testing::run_object_name("web-search");
    testing::use_test_engine_settings(network);
    // The exit status tells whether the network is there, so one already made under this name is
    // used again. Nothing in this fixture removes it.
    if (!run_podman({"network", "exists", network}).success()) {
        run_podman({"network", "create", network});
    }
}

class WebSearchOnPodman : public ::testing::Test {
protected:
    // Declared first, so it exists before SetUp runs and is destroyed after TearDown and after the
    // members below.
    testing::WebSearchServiceLock service_lock_;
    void SetUp() override {
        use_own_default_network();
        TARN_REQUIRE_PODMAN();
        testing::provide_web_search_image();
        service_.container_name = testing::run_object_name("web-search");
        service_.image = product::engine_image_name(kWebSearchImage);
        service_.host_port = run_own_loopback_port();
        service_.root = root_.path() / "web-search";
        service_.runtime_candidates = {testing::kPodman};
        // Removes what an earlier run under the same name left behind. It has to follow the
        // setting of container_name, because the containers to remove are found by that name.
        clean_up();
    }
    void TearDown() override {
        clean_up();
        testing::use_test_engine_settings();
    }
    void clean_up() {
        for (const auto& name : container_names()) {
            run_podman({"rm", "-f", name});
        }
    }
    // The service's container and its backups.
    std::vector<std::string> container_names() {
        // Without -a Podman lists running containers alone, and stopped ones or backups would
        // escape both the clean-up and the checks.
        const auto listing = run_podman({"ps", "-a", "--format", "{{.Names}}"});
        std::vector<std::string> names;
        std::istringstream lines(listing.standard_output);
        for (std::string line; std::getline(lines, line);) {
            // A match on the beginning, since a backup's name carries more than the container's
            // own. Other containers whose names begin alike are taken too.
            if (line.starts_with(service_.container_name)) {
                names.push_back(line);
            }
        }
        return names;
    }
    WebSearchRuntimeAvailable detected() {
        auto found = detect_runtime_status(service_);
        EXPECT_TRUE(found) << found.error();
        // Throws if the status holds the alternative for no usable engine, which fails the test
        // there.
        return std::get<WebSearchRuntimeAvailable>(found.value());
    }

    ::testing::AssertionResult eventually_healthy() {
        // Polls for up to 30 seconds. The second function gathers the container's state and its
        // last 20 log lines, to explain a wait that ran out.
        return testing::wait_on_engine(
            "the Web Search service to answer its health probe", std::chrono::seconds(30),
            [&] { return is_service_healthy(service_); },
            [&] {
                return testing::engine_state({service_.container_name}) +
                       run_podman({"logs", "--tail", "20", service_.container_name}).standard_error;
            });
    }

    testing::TempDir root_;
    WebSearchService service_;
    // Blocks the host of the second search result and no other, so filtering shows as one gap in a
    // known list.
    std::shared_ptr<policies::network::NetworkGuardState> guard_ = testing::test_network_guard(
        {true, "recommended", {"result2.example.org"}, {}, std::nullopt});
};

TEST_F(WebSearchOnPodman, StartsSearchesStopsAndStartsAgain) {
    auto found = detected();
    EXPECT_TRUE(found.image_installed);
    EXPECT_FALSE(found.container_exists);
    EXPECT_EQ(json::write(managed_service_snapshot(service_))["install_state"], "installed");

    EXPECT_EQ(start_service(service_), "Web Search started.");
    found = detected();
    EXPECT_TRUE(found.container_running);
    // Checked without a wait: start_service has to return only once the service answers.
    EXPECT_TRUE(found.healthy);
    EXPECT_EQ(json::write(managed_service_snapshot(service_))["health_state"], "healthy");
    EXPECT_EQ(start_service(service_), "Web Search is already running.");

    // The local service answers; its list is cut to the count, then filtered.
    search::SearchBackends backends{service_, "http://127.0.0.1:9/"};
    // The count of 3 keeps results 1 to 3, then the guard hides result 2, and the rest are
    // numbered 1 and 2. Filtering before the cut would have let result 4 move up.
    const auto tool =
        search::search_managed_or_jina(backends, {"cats & dogs", 3, std::nullopt, true}, *guard_);
    EXPECT_TRUE(tool.success) << tool.output;
    EXPECT_EQ(
        tool.output,
        "1. **Result 1 for cats & dogs**\n   https://result1.example.org/page\n   About cats & "
        "dogs\n\n2. **Result 3 for cats & dogs**\n   https://result3.example.org/page\n   "
        "About cats & dogs\n\n[Zorazir Ovadi hid 1 result from blocked domains.]");
    // This call takes no guard, so the blocked host stays in. The service has 12 results, fewer
    // than the 20 asked for, and all are returned.
    const auto document = search::search(service_, "cats & dogs", 20);
    ASSERT_TRUE(document) << document.error();
    EXPECT_EQ((*document)["language"], "all");
    EXPECT_EQ((*document)["results"].size(), 12u);
    EXPECT_EQ(search::search(service_, "fail-502", 5).error(),
              "Web Search error: HTTP 502 \xe2\x80\x94 upstream down");

    // Stopped: searches say so; a start re-creates the container and leaves no backup.
    ASSERT_TRUE(stop_named_container(testing::kPodman, service_.container_name));
    EXPECT_EQ(search::search(service_, "q", 5).error(),
              "Web Search is installed but stopped. Start it in Settings > Managed Services.");
    EXPECT_EQ(start_service(service_), "Web Search started.");
    // The whole list is compared, so a backup left over from the re-creation would fail here.
    EXPECT_EQ(container_names(), std::vector<std::string>{service_.container_name});
    EXPECT_TRUE(detected().healthy);
}

TEST_F(WebSearchOnPodman, AFailedReplacementRestoresThePreviousContainer) {
    ASSERT_EQ(start_service(service_), "Web Search started.");
    // A new container from an image that never answers.
    WebSearchService broken = service_;
    broken.image = testing::test_base_image();
    // Cuts the wait for an image that never becomes healthy to a second and a half.
    broken.health_deadline = std::chrono::milliseconds(1500);
    const auto replaced = replace_container(broken, testing::kPodman);
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error(), "Web Search did not become healthy in time.");
    EXPECT_EQ(container_names(), std::vector<std::string>{service_.container_name});
    // The name alone does not prove which container came back. The broken image never answers, so
    // a healthy probe means the previous one runs again, and it may need time to come up.
    EXPECT_TRUE(eventually_healthy());
}

TEST_F(WebSearchOnPodman, NotInstalledWithoutImageOrContainer) {
    WebSearchService missing = service_;
    // SetUp has removed the containers, so with an unknown image neither sign of an installation
    // is left.
    missing.image = "localhost/vesk-tarn-test-no-such-image:none";
    EXPECT_EQ(start_service(missing).error(),
              "Web Search is not installed yet. Install latest first.");
    EXPECT_EQ(search::search(missing, "q", 5).error(),
              "Web Search is not set up yet. Install it in Settings > Managed Services.");
}

} // namespace
} // namespace tarn::web::search_service
