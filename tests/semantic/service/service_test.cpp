/*
 * Drives the semantic search service through status, health check, removal and update, with a
 * model bundle and index files on disk. Status, health check and update are coroutines, which a
 * small helper runs to their end on the app's runtime, while removal is a plain call. The update
 * tests pass in their own install step, so they can tell whether it ran. The cancel flag is
 * reached without an app handle, so an update has to leave it lowered for whatever runs next.
 */
#include "semantic/service/service.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "semantic/index/progress.hpp"
#include "semantic/index/store.hpp"
#include "semantic/semantic_fixture.hpp"

namespace tarn::semantic::service {
namespace {

using ServiceTest = SemanticCommandTest;

// Blocks the test until the task is done. An awaitable can only be moved, so it is taken by value
// and handed on.
template <class T> T run(ServiceTest& test, boost::asio::awaitable<T> task) {
    return test.harness_->app().runtime().block_on(std::move(task));
}

TEST_F(ServiceTest, AValidBundleWhoseIndexesOpenIsInstalledAndHealthy) {
    const auto status = run(*this, service_status(harness_->app()));
    EXPECT_EQ(status.install, InstallState::Installed);
    EXPECT_EQ(status.health, HealthState::Healthy);
    EXPECT_TRUE(status.index_ready);
    EXPECT_EQ(status.last_error, std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(index_root() / "history-search.sqlite"));
    EXPECT_TRUE(std::filesystem::exists(index_root() / "memory-bank.sqlite"));

    auto checked = run(*this, health_check_service(harness_->app()));
    ASSERT_TRUE(checked.has_value()) << checked.error();
    EXPECT_EQ(*checked, "Semantic Search is ready.");
}

TEST_F(ServiceTest, AnIndexOfAnotherModelLeavesTheServiceInstalledButUnhealthy) {
    // The memory index is created first, under a spec that differs only in its revision. The
    // status call then meets a file whose stored metadata does not fit the model in use.
    auto spec = embeddings::default_model_spec();
    spec.revision = "an-older-revision";
    ASSERT_TRUE(
        index::SemanticStore(index_root() / "memory-bank.sqlite", spec).health_check().has_value());
    const auto status = run(*this, service_status(harness_->app()));
    // Install and health are judged apart: the bundle is still good, only the index does not fit
    // it.
    EXPECT_EQ(status.install, InstallState::Installed);
    EXPECT_EQ(status.health, HealthState::Unhealthy);
    EXPECT_FALSE(status.index_ready);
    EXPECT_EQ(status.last_error, "Semantic index metadata mismatch for model_revision.");
}

TEST_F(ServiceTest, ADamagedBundleIsAnErrorAndNoBundleIsNotInstalled) {
    // Opening the stream truncates the file, and the temporary closes it at the end of the
    // statement, so the status call sees a two-byte config.json.
    std::ofstream(model_->bundle_dir() / "config.json") << "{}";
    const auto damaged = run(*this, service_status(harness_->app()));
    EXPECT_EQ(damaged.install, InstallState::Error);
    EXPECT_EQ(damaged.health, HealthState::Unhealthy);
    ASSERT_TRUE(damaged.last_error.has_value());
    EXPECT_TRUE(damaged.last_error->starts_with("Semantic Search asset config.json has size "));
    auto checked = run(*this, health_check_service(harness_->app()));
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error(), *damaged.last_error);

    // Removal has to work from the damaged state too, without a repair first.
    auto removed = remove_service(harness_->app());
    ASSERT_TRUE(removed.has_value()) << removed.error();
    EXPECT_EQ(*removed, "Semantic Search removed.");
    const auto gone = run(*this, service_status(harness_->app()));
    EXPECT_EQ(gone.install, InstallState::NotInstalled);
    EXPECT_EQ(gone.health, HealthState::Unknown);
    EXPECT_FALSE(std::filesystem::exists(index_root()));
    EXPECT_FALSE(std::filesystem::exists(model_->home() / ".vesktarn" / "semantic-search"));
}

TEST_F(ServiceTest, RemovingTakesTheExtensionCollectionsAlong) {
    ASSERT_TRUE(
        call("extension_semantic_search_upsert", {{"extensionId", "ext"},
                                                  {"collection", "c"},
                                                  {"items", {{{"id", "a"}, {"text", "hello"}}}}})
            .ok);
    ASSERT_TRUE(std::filesystem::exists(index_root() / "extensions"));
    ASSERT_TRUE(remove_service(harness_->app()).has_value());
    EXPECT_FALSE(std::filesystem::exists(index_root() / "extensions"));
    // A second removal finds nothing left to delete and still succeeds.
    EXPECT_TRUE(remove_service(harness_->app()).has_value());
}

TEST_F(ServiceTest,
       AnUpdateWithAValidBundleRefreshesWithoutInstallingAndACancelBeforeItHasNoEffect) {
    exec("INSERT INTO conversations (id, title, updated_at) VALUES ('c1', 'Chat', '2026-01-01');"
         "INSERT INTO messages (id, conversation_id, role, content, sequence) VALUES ('m1', 'c1', "
         "'user', 'hello world', 0);");
    int installs = 0;
    // A coroutine lambda reads its captures through the closure object, so that object must live
    // until the update has finished.
    const InstallModel install = [&installs](const AppHandle&) -> SemanticTask<void> {
        ++installs;
        co_return SemanticResult<void>{};
    };
    // This cancel comes before the update starts, so the update must drop it and run to its end.
    EXPECT_EQ(cancel_update(harness_->app()), "Search update will stop.");
    EXPECT_TRUE(index::cancel_requested());
    auto updated = run(*this, update_service(harness_->app(), install));
    ASSERT_TRUE(updated.has_value()) << updated.error();
    EXPECT_EQ(*updated, "Semantic Search is ready.");
    EXPECT_EQ(installs, 0);
    EXPECT_FALSE(index::cancel_requested());
    const Json freshness = call("semantic_history_search_freshness").value;
    EXPECT_EQ(freshness["indexedMessages"], 1) << freshness.dump();
}

TEST_F(ServiceTest, AnUpdateWithoutABundleInstallsAndAStoppedInstallSaysSo) {
    uninstall_model();
    // Stands in for an install that is stopped halfway: it raises the flag itself and returns the
    // error the check then gives.
    const InstallModel stopped = [](const AppHandle&) -> SemanticTask<void> {
        index::request_cancel();
        co_return index::check_cancelled();
    };
    auto updated = run(*this, update_service(harness_->app(), stopped));
    ASSERT_FALSE(updated.has_value());
    EXPECT_EQ(updated.error(), "Search update stopped.");
    // A flag left raised here would also stop the next piece of indexing work that checks it.
    EXPECT_FALSE(index::cancel_requested());
    EXPECT_TRUE(index::check_cancelled().has_value());
}

} // namespace
} // namespace tarn::semantic::service
