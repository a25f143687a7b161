/*
 * Follows a rules bundle from its built-in form through the cache on disk to a download that
 * replaces it. Cache files live in a temporary directory and downloads come from a loopback
 * server, so no test needs the user's data or an outside network. The tests build bundles with the
 * shared fixtures, turn them into text with write_bundle, and compare what comes back as values or
 * against exact messages. One test forks a writer and kills it in the middle of its work to check
 * that a write is all or nothing.
 */
#include "policies/network/bundle_store.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "bundle_fixtures.hpp"
#include "fakes/http_server.hpp"
#include "platform/fs/read_file.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarn::policies::network {
namespace {

using tarn::testing::LoopbackHttpServer;
using tarn::testing::ScopedEnv;
using tarn::testing::TempDir;

// Creates the parent folder first, since ofstream does not and would lose the text without an
// error. The stream is a temporary, so the file is closed when its statement ends.
void write_text(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A failed read and a missing file both come back as an empty text, which then fails the
// comparison or the parse in the calling test.
std::string read_text(const std::filesystem::path& path) {
    auto text = platform::fs::read_file_if_exists(path);
    return text && *text ? **text : std::string();
}

TEST(NetworkGuardBundleStore, TheCacheLivesInTheAppDataFolder) {
    TempDir home;
    ScopedEnv env{{"XDG_DATA_HOME", (home / "data").string()}};
    auto path = bundle_cache_path(platform::shell::AppPaths("app.test"));
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, home / "data" / "app.test" / "network_guard" / "bundle.json");
}

TEST(NetworkGuardBundleStore, AnUnreadableBuiltInBundleNamesItself) {
    auto broken = load_bundled_bundle("{");
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().starts_with("Bundled Zorazir Ovadi rules are invalid: "))
        << broken.error();
    // write_bundle writes the version 3 as it stands, so the refusal comes from the loader. It
    // carries its own message, without the prefix that malformed JSON gets above.
    auto rejected = load_bundled_bundle(write_bundle([] {
        auto bundle = testing::minimal_bundle();
        bundle.schema_version = 3;
        return bundle;
    }()));
    ASSERT_FALSE(rejected);
    EXPECT_EQ(rejected.error(),
              "Zorazir Ovadi bundle schema_version 3 is unsupported (expected 1)");
}

TEST(NetworkGuardBundleStore, AValidCacheWinsAndAnythingElseFallsBackQuietly) {
    TempDir dir;
    const auto cache = dir / "network_guard" / "bundle.json";
    const NetworkGuardBundle builtin = testing::small_bundle("built-in");

    // No cache file exists yet at this point.
    EXPECT_EQ(resolve_initial_bundle(builtin, cache), builtin);

    write_text(cache, "{not json");
    EXPECT_EQ(resolve_initial_bundle(builtin, cache), builtin);

    // This cache is well-formed JSON but lacks the `strict` preset, so the contents have to be
    // checked as well as the syntax.
    auto without_strict = testing::minimal_bundle("cached");
    without_strict.presets.erase("strict");
    write_text(cache, write_bundle(without_strict));
    EXPECT_EQ(resolve_initial_bundle(builtin, cache), builtin);

    // The cache is dated 2000 and the built-in bundle 2026, and the cache still wins: validity
    // decides, not age.
    auto older = testing::small_bundle("cached");
    older.metadata.updated_at = "2000-01-01T00:00:00.000Z";
    write_text(cache, write_bundle(older));
    EXPECT_EQ(resolve_initial_bundle(builtin, cache).metadata, older.metadata);
}

TEST(NetworkGuardBundleStore, PersistingCreatesTheFolderAndLeavesNoTemporaryFile) {
    TempDir dir;
    const auto cache = dir / "deep" / "network_guard" / "bundle.json";
    auto bundle = testing::small_bundle("persisted");
    ASSERT_TRUE(persist_bundle(cache, bundle));
    EXPECT_EQ(read_text(cache), write_bundle(bundle));
    // Counts the entries in the folder: the bundle alone gives 1, and a temporary file left behind
    // would make it 2.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cache.parent_path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(NetworkGuardBundleStore, PersistingIntoAFileInPlaceOfTheFolderFails) {
    TempDir dir;
    // A file takes the name the folder needs, so persisting has to fail at creating the folder,
    // before it can write anything.
    write_text(dir / "network_guard", "a file");
    auto persisted = persist_bundle(dir / "network_guard" / "bundle.json", testing::small_bundle());
    ASSERT_FALSE(persisted);
    EXPECT_TRUE(persisted.error().starts_with("Failed to create Zorazir Ovadi cache directory: "))
        << persisted.error();
}

// A writer killed at any moment leaves the old document or the new one, never a torn one.
TEST(NetworkGuardBundleStore, AWriteKilledHalfWayLeavesAWholeDocument) {
    TempDir dir;
    const auto cache = dir / "bundle.json";
    auto first = testing::small_bundle("first");
    auto second = testing::small_bundle("second");
    // The 2000 extra groups make the second document far longer than the first, so its write takes
    // longer and a mixture of the two would equal neither.
    for (int i = 0; i < 2000; ++i) {
        second.presets["strict"].suffix_groups["host" + std::to_string(i) + ".test"] = {"a", "b"};
    }
    // The first kill may come before the child has written anything, so a whole document must be
    // in place beforehand.
    ASSERT_TRUE(persist_bundle(cache, first));
    for (int round = 0; round < 12; ++round) {
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            // The child never leaves this loop, so it cannot return into the test runner or remove
            // the temporary directory; only the kill ends it.
            for (int i = 0;; ++i) {
                (void)persist_bundle(cache, i % 2 == 0 ? second : first);
            }
        }
        // The delay grows from 5 ms in round 0 to 5 + 7 * 11 = 82 ms in round 11, so the kills
        // land at different points of the writing.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + 7 * round));
        kill(child, SIGKILL);
        int status = 0;
        // Reaps the child and makes sure that it has stopped writing before the file is read.
        waitpid(child, &status, 0);
        auto left = read_bundle(read_text(cache));
        ASSERT_TRUE(left) << "round " << round << ": " << left.error();
        // Which document is left depends on the moment of the kill, so either one will do.
        EXPECT_TRUE(*left == first || *left == second) << "round " << round;
    }
}

TEST(NetworkGuardBundleStore, TheRefreshUrlComesFromTheEnvironmentUnlessBlank) {
    const std::string fallback =
        "https://assets.vesktarn.example/app/resources/network-guard/v1/network_guard_bundles.json";
    {
        ScopedEnv env{{"VESKTARN_NETWORK_GUARD_BUNDLE_URL", std::nullopt}};
        EXPECT_EQ(network_guard_bundle_refresh_url(), fallback);
    }
    {
        // A value of spaces counts as not set.
        ScopedEnv env{{"VESKTARN_NETWORK_GUARD_BUNDLE_URL", "   "}};
        EXPECT_EQ(network_guard_bundle_refresh_url(), fallback);
    }
    {
        // The leading space is kept in the result: a value that is not blank is returned
        // unchanged, not trimmed.
        ScopedEnv env{{"VESKTARN_NETWORK_GUARD_BUNDLE_URL", " http://127.0.0.1:9/b.json"}};
        EXPECT_EQ(network_guard_bundle_refresh_url(), " http://127.0.0.1:9/b.json");
    }
}

struct DownloadCase {
    std::string path;
    std::string expected_error; // empty: the download succeeds
};

TEST(NetworkGuardBundleStore, DownloadsAreReadAndNormalisedOrRefusedWithTheirMessage) {
    LoopbackHttpServer server;
    auto served = testing::small_bundle("served");
    // One name has a capital and the two are out of order, so the check below can see that a
    // download is lower-cased and sorted into `a.test`, `b.test`.
    served.presets["recommended"].exact_hosts = {"B.test", "a.test"};
    server.route("/bundle.json", [&](const auto&, auto& reply) {
        reply.send(200, write_bundle(served), {{"Content-Type", "application/json"}});
    });
    server.route("/broken.json", [](const auto&, auto& reply) { reply.send(200, "{\"schema"); });
    server.route("/schema2.json", [](const auto&, auto& reply) {
        auto bundle = testing::small_bundle();
        bundle.schema_version = 2;
        reply.send(200, write_bundle(bundle));
    });
    server.route("/error.json", [](const auto&, auto& reply) { reply.send(500, "oops"); });
    // 9 << 20 is 9437184 bytes of padding, above the limit of 8388608 that the error names.
    server.route("/huge.json", [](const auto&, auto& reply) {
        reply.send(200, "{\"padding\": \"" + std::string(9 << 20, 'x') + "\"}");
    });
    // Answers after 1500 ms, well past the 400 ms that this path is given below.
    server.route("/slow.json", [](const auto&, auto& reply) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        reply.send(200, "{}");
    });
    // `/missing.json` has no route on the server, which is what yields the 404.
    const std::vector<DownloadCase> cases = {
        {"/bundle.json", ""},
        {"/missing.json", "Failed to download Zorazir Ovadi bundle: HTTP 404"},
        {"/error.json", "Failed to download Zorazir Ovadi bundle: HTTP 500"},
        {"/schema2.json", "Zorazir Ovadi bundle schema_version 2 is unsupported (expected 1)"},
        {"/broken.json", "Downloaded Zorazir Ovadi bundle is invalid JSON: "},
        {"/huge.json", "Failed to download Zorazir Ovadi bundle: GET " + server.url("/huge.json") +
                           " failed: the body is larger than 8388608 bytes"},
        {"/slow.json", "Failed to download Zorazir Ovadi bundle: "},
    };
    platform::http::Client client;
    for (const auto& c : cases) {
        // Only the slow answer is meant to meet the limit; the others get room on a busy machine.
        const auto limit = c.path == "/slow.json" ? std::chrono::milliseconds(400)
                                                  : std::chrono::milliseconds(15000);
        auto bundle = download_bundle(client, server.url(c.path), limit);
        if (c.expected_error.empty()) {
            ASSERT_TRUE(bundle) << bundle.error();
            EXPECT_EQ(bundle->metadata, testing::metadata("served"));
            EXPECT_EQ(bundle->presets.at("recommended").exact_hosts,
                      (std::vector<std::string>{"a.test", "b.test"}));
            continue;
        }
        ASSERT_FALSE(bundle) << c.path;
        // An expected text that ends in a colon and a space is only the start of the message. The
        // reason after it is not pinned, but there must be one, hence the comparison of sizes.
        if (c.expected_error.ends_with(": ")) {
            EXPECT_TRUE(bundle.error().starts_with(c.expected_error)) << bundle.error();
            EXPECT_GT(bundle.error().size(), c.expected_error.size()) << bundle.error();
        } else {
            EXPECT_EQ(bundle.error(), c.expected_error);
        }
    }
}

} // namespace
} // namespace tarn::policies::network
