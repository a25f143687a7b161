/*
 * Feeds hand-made status records to vuvaviz_snapshot and checks the JSON written from the result,
 * without any engine involved. The helper builds a record from four facts, and a table then maps
 * combinations of them to a health state and a row of capability flags. The remaining tests cover
 * the error text, the runtime name and the key order. Json keeps keys in the order they were
 * written, which several checks depend on.
 */
#include "managed_services/vuvaviz_snapshot.hpp"

#include <gtest/gtest.h>

#include "support/engine_test_run.hpp"

namespace tarn::managed_services {
namespace {

using containers::runtime::VuvavizServiceStatus;

VuvavizServiceStatus status(bool engine, bool image, bool running, std::uint64_t bots) {
    VuvavizServiceStatus made;
    made.image = "docker.io/3proxy/3proxy:latest";
    made.image_present = image;
    made.proxy_running = running;
    // Provider and issue exclude each other here: with an engine there is a name and no issue,
    // without one the reverse. A test that needs both sets the issue afterwards.
    made.provider = engine ? std::optional<std::string>("podman") : std::nullopt;
    made.runtime_issue = engine ? std::nullopt : std::optional<std::string>("No engine found.");
    made.config_root = "/data/vuvaviz";
    made.protected_bots = bots;
    return made;
}

struct Case {
    const char* name;
    VuvavizServiceStatus input;
    const char* health;
    const char* capabilities; // start stop restart remove update health_check configure
};

TEST(VuvavizSnapshot, StatesAndCapabilitiesFollowTheEngineImageAndProxy) {
    // Read the flags against the order given in Case. Two attached agents turn 1111110 into
    // 1110110: the fourth flag, remove, is withdrawn while the proxy is in use. A stopped proxy
    // gives 1011110, everything but stop and configure. Without an engine the image and proxy
    // flags no longer matter, and nothing is offered.
    const Case cases[] = {
        {"no engine", status(false, true, true, 0), "unhealthy", "0000000"},
        {"no image", status(true, false, false, 0), "unknown", "0000110"},
        {"no image, stale proxy running", status(true, false, true, 0), "healthy", "0100110"},
        {"running with two agents", status(true, true, true, 2), "healthy", "1110110"},
        {"running alone", status(true, true, true, 0), "healthy", "1111110"},
        {"stopped", status(true, true, false, 0), "unknown", "1011110"},
    };
    for (const auto& item : cases) {
        const Json snapshot = json::write(vuvaviz_snapshot(item.input));
        EXPECT_EQ(snapshot["health_state"], item.health) << item.name;
        std::string flags;
        // Flags are joined in the order the object yields its keys, so reordering the capabilities
        // when they are written changes the string even if no value changes.
        for (const auto& [key, value] : snapshot["capabilities"].items()) {
            flags += value.get<bool>() ? '1' : '0';
        }
        EXPECT_EQ(flags, item.capabilities) << item.name;
        // The desired state mirrors the runtime state in all of these cases.
        EXPECT_EQ(snapshot["runtime_state"], snapshot["desired_state"]) << item.name;
    }
}

TEST(VuvavizSnapshot, WithoutAnEngineTheIssueIsTheLastErrorAndNoRuntimeIsNamed) {
    // Has to be a named object: as a temporary it would be gone before the snapshot, whose process
    // name is checked below, is built.
    const testing::AppEngineNames app_names;
    const Json snapshot = json::write(vuvaviz_snapshot(status(false, false, false, 0)));

    EXPECT_EQ(snapshot["last_error"], "No engine found.");
    EXPECT_EQ(snapshot["metadata"]["runtime_issue"], "No engine found.");
    EXPECT_TRUE(snapshot["config"]["runtime"].is_null());
    EXPECT_EQ(snapshot["process_name"], "vesk-vuvaviz-proxy");
    EXPECT_EQ(snapshot["data_path"], "/data/vuvaviz");
}

TEST(VuvavizSnapshot, AnEngineWhoseNetworkCannotCarryTheProxyShowsWhyAndOffersNoStart) {
    auto input = status(true, true, false, 0);
    // Engine and issue together. The same input without the issue is the "stopped" case above,
    // with health unknown and start offered; the issue alone makes it unhealthy and withdraws
    // start. The runtime is still named, because an engine was found.
    input.runtime_issue = "Vuvaviz needs podman's netavark network backend.";
    const Json snapshot = json::write(vuvaviz_snapshot(input));

    EXPECT_EQ(snapshot["last_error"], "Vuvaviz needs podman's netavark network backend.");
    EXPECT_EQ(snapshot["health_state"], "unhealthy");
    EXPECT_FALSE(snapshot["capabilities"]["start"]);
    EXPECT_EQ(snapshot["config"]["runtime"], "podman");
}

TEST(VuvavizSnapshot, ConfigAndMetadataKeysComeInAscendingOrder) {
    const Json snapshot = json::write(vuvaviz_snapshot(status(true, true, false, 1)));

    EXPECT_TRUE(snapshot["last_error"].is_null());
    EXPECT_EQ(snapshot["config"].dump(),
              R"({"engine":"vuvaviz","proxy_image":"docker.io/3proxy/3proxy:latest",)"
              R"("runtime":"podman"})");
    std::vector<std::string> keys;
    for (const auto& [key, value] : snapshot["metadata"].items()) {
        keys.push_back(key);
    }
    // The names are listed in full here, whereas the metrics below are merely checked for being
    // sorted, so a metric can be added in its place without changing this test.
    EXPECT_EQ(keys, (std::vector<std::string>{"active_bots", "metrics", "proxy_running",
                                              "runtime_issue"}));
    std::vector<std::string> metric_keys;
    for (const auto& [key, value] : snapshot["metadata"]["metrics"].items()) {
        metric_keys.push_back(key);
    }
    EXPECT_TRUE(std::is_sorted(metric_keys.begin(), metric_keys.end()));
    EXPECT_EQ(snapshot["metadata"]["active_bots"], 1);
}

} // namespace
} // namespace tarn::managed_services
