#include "policies/network/state.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "bundle_fixtures.hpp"
#include "fakes/http_server.hpp"
#include "platform/fs/read_file.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace tarn::policies::network {
namespace {

using tarn::testing::LoopbackHttpServer;
using tarn::testing::TempDir;

constexpr std::chrono::milliseconds kTimeout{2000};

std::shared_ptr<NetworkGuardState> create_state(const std::filesystem::path& cache) {
    auto state = NetworkGuardState::create(cache, testing::small_bundle("built-in"));
    EXPECT_TRUE(state) << state.error();
    return *state;
}

std::string cached_text(const std::filesystem::path& cache) {
    auto text = platform::fs::read_file_if_exists(cache);
    return text && *text ? **text : "(none)";
}

class NetworkGuardStateTest : public ::testing::Test {
protected:
    NetworkGuardStateTest() {
        server_.route("/bundle.json",
                      [this](const auto&, auto& reply) { reply.send(200, write_bundle(served_)); });
        server_.route("/broken.json", [](const auto&, auto& reply) { reply.send(200, "[1,"); });
    }

    TempDir dir_;
    std::filesystem::path cache_ = dir_ / "network_guard" / "bundle.json";
    NetworkGuardBundle served_ = testing::small_bundle("served");
    LoopbackHttpServer server_;
};

TEST_F(NetworkGuardStateTest, StartsDisabledOnRecommendedWithTheBundleMetadata) {
    auto state = create_state(cache_);
    EXPECT_EQ(to_json_text(json::write(state->config())),
              R"({"enabled":false,"preset_id":"recommended","custom_deny_hosts":[],)"
              R"("custom_allow_hosts":[],"bundle_metadata":{"revision":"built-in",)"
              R"("updated_at":"2026-01-01T00:00:00.000Z","source":"test-source"}})");
    EXPECT_TRUE(state->evaluate_host("ads.tracker.test").allowed());
}

TEST_F(NetworkGuardStateTest, HostsWithoutACanonicalFormAreEvaluatedAsTrimmedLowerCaseText) {
    auto state = create_state(cache_);
    ASSERT_TRUE(state->replace_config({true, "approved_only", {}, {}, std::nullopt}));
    for (const char* host : {"https://Example.test/x", "example.test:443", "my_host.test"}) {
        auto decision = state->evaluate_host(host);
        ASSERT_FALSE(decision.allowed()) << host;
        EXPECT_EQ(decision.blocked->pattern, "Approved Only");
    }
    EXPECT_EQ(state->evaluate_host("  MY_host.test ").blocked->host, "my_host.test");

    ASSERT_TRUE(state->replace_config({true, "recommended", {}, {}, std::nullopt}));
    auto below_curated = state->evaluate_host(" My_Host.ADS.tracker.test ");
    ASSERT_FALSE(below_curated.allowed());
    EXPECT_EQ(format_network_guard_block_message(*below_curated.blocked),
              "Zorazir Ovadi blocked 'my_host.ads.tracker.test' because it matched "
              "'ads.tracker.test' from Vesk Recommended preset.");
    EXPECT_TRUE(state->evaluate_host("tracker.test").allowed());
}

TEST_F(NetworkGuardStateTest, ReplacingTheConfigAnswersWhatIsInForce) {
    auto state = create_state(cache_);
    auto applied = state->replace_config({true,
                                          "gone",
                                          {" *.B.test "},
                                          {"a.test", "a.test."},
                                          testing::metadata("from the interface")});
    ASSERT_TRUE(applied) << applied.error();
    EXPECT_EQ(*applied,
              (NetworkGuardConfig{
                  true, "recommended", {"*.b.test"}, {"a.test"}, testing::metadata("built-in")}));
    EXPECT_EQ(state->config(), *applied);
    auto approved = state->replace_config({true, "approved_only", {}, {}, std::nullopt});
    ASSERT_TRUE(approved);
    EXPECT_EQ(approved->preset_id, "approved_only");
}

TEST_F(NetworkGuardStateTest, ARefreshCachesThenCompilesTheConfigInForce) {
    auto state = create_state(cache_);
    ASSERT_TRUE(state->replace_config({true, "strict", {}, {}, std::nullopt}));
    served_.presets["recommended"].suffix_groups = {{"fresh.test", {"ads"}}};
    auto result = state->refresh_bundle_from_url(server_.url("/bundle.json"), kTimeout);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->metadata, testing::metadata("served"));
    EXPECT_EQ(result->config,
              (NetworkGuardConfig{true, "strict", {}, {}, testing::metadata("served")}));
    EXPECT_EQ(cached_text(cache_), write_bundle(served_));
    EXPECT_FALSE(state->evaluate_host("ads.fresh.test").allowed());
    EXPECT_TRUE(state->evaluate_host("ads.tracker.test").allowed());

    // The next start picks the cache.
    auto restarted = create_state(cache_);
    EXPECT_EQ(restarted->config().bundle_metadata, testing::metadata("served"));
}

TEST_F(NetworkGuardStateTest, AFailedRefreshLeavesStateAndCacheAlone) {
    auto state = create_state(cache_);
    ASSERT_TRUE(state->refresh_bundle_from_url(server_.url("/bundle.json"), kTimeout));
    const std::string cached = cached_text(cache_);
    const auto before = state->compiled();

    for (const char* path : {"/broken.json", "/missing.json"}) {
        auto result = state->refresh_bundle_from_url(server_.url(path), kTimeout);
        ASSERT_FALSE(result) << path;
        EXPECT_EQ(state->compiled(), before) << path;
        EXPECT_EQ(cached_text(cache_), cached) << path;
    }
    EXPECT_EQ(state->refresh_bundle_from_url(server_.url("/missing.json"), kTimeout).error(),
              "Failed to download Zorazir Ovadi bundle: HTTP 404");
}

// A refresh killed while it wrote the cache leaves its temporary file beside it; the next start
// removes it and keeps the cache and anything that is not such a temporary.
TEST_F(NetworkGuardStateTest, TheStartRemovesTemporariesOfCutCacheWrites) {
    auto state = create_state(cache_);
    ASSERT_TRUE(state->refresh_bundle_from_url(server_.url("/bundle.json"), kTimeout));
    const std::string whole = cached_text(cache_);
    const auto folder = cache_.parent_path();
    const std::vector<std::string> cut{".bundle.json.0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9.tmp",
                                       ".bundle.json.1a2b3c4d-5e6f-4a0b-9c1d-2e3f4a5b6c7d.tmp"};
    for (const auto& name : cut) {
        tarn::testing::write_file(folder / name, whole.substr(0, whole.size() / 2));
    }
    tarn::testing::write_file(folder / "bundle.json.tmp", "kept");

    auto restarted = create_state(cache_);

    EXPECT_EQ(restarted->config().bundle_metadata, testing::metadata("served"));
    for (const auto& name : cut) {
        EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
    }
    EXPECT_EQ(cached_text(cache_), whole);
    EXPECT_EQ(cached_text(folder / "bundle.json.tmp"), "kept");
}

TEST_F(NetworkGuardStateTest, TheProxyRefreshGetsTheRulesInForce) {
    auto state = create_state(cache_);
    EXPECT_TRUE(state->refresh_proxy_rules());
    std::vector<NetworkGuardProxyRules> handed;
    state->set_proxy_rules_refresh([&](const NetworkGuardProxyRules& rules) -> Status {
        handed.push_back(rules);
        return fail("Vuvaviz is down");
    });
    ASSERT_TRUE(state->replace_config({true, "recommended", {"b.test"}, {}, std::nullopt}));
    auto refreshed = state->refresh_proxy_rules();
    ASSERT_FALSE(refreshed);
    EXPECT_EQ(refreshed.error(), "Vuvaviz is down");
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].block_exact, (std::vector<std::string>{"ads.tracker.test", "b.test"}));
}

TEST_F(NetworkGuardStateTest, ReadersOfAStateCompiledLaterWaitForItsFirstCompilation) {
    const std::string builtin = write_bundle(testing::small_bundle("built-in"));
    std::function<void()> pending;
    std::optional<std::string> failure;
    auto state = NetworkGuardState::compile_later(
        cache_, builtin, [&](std::function<void()> job) { pending = std::move(job); },
        [&](const std::string& error) { failure = error; });
    std::thread compiler([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pending();
    });
    EXPECT_EQ(state->config().bundle_metadata->revision, "built-in");
    EXPECT_TRUE(state->evaluate_host("ads.tracker.test").allowed());
    compiler.join();
    EXPECT_FALSE(failure);
}

TEST_F(NetworkGuardStateTest, AFirstCompilationThatFailsIsReportedWithItsReason) {
    std::optional<std::string> failure;
    NetworkGuardState::compile_later(
        cache_, "[1,", [](std::function<void()> job) { job(); },
        [&](const std::string& error) { failure = error; });
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->starts_with("Bundled Zorazir Ovadi rules are invalid: ")) << *failure;
}

// The process ends in order after such a failure; readers meanwhile get a closed guard.
TEST_F(NetworkGuardStateTest, AfterAFailedFirstCompilationEveryHostIsBlocked) {
    auto state = NetworkGuardState::compile_later(
        cache_, "[1,", [](std::function<void()> job) { job(); }, [](const std::string&) {});
    for (const std::string_view host : {"example.com", "127.0.0.1", "ads.tracker.test"}) {
        EXPECT_FALSE(state->evaluate_host(host).allowed()) << host;
    }
    EXPECT_TRUE(state->config().enabled);
    EXPECT_EQ(state->config().preset_id, kApprovedOnlyPresetId);
}

} // namespace
} // namespace tarn::policies::network
