/*
 * Sets up and takes down the surroundings of the command tests: an installed model, a command
 * harness and a second, direct connection to the application's database. Commands go through the
 * harness, while SQL goes straight to the file, so tests can plant rows that the commands then
 * read.
 */
#include "semantic/semantic_fixture.hpp"

#include "database/app_db.hpp"
#include "platform/shell/platform_paths.hpp"
#include "semantic/embeddings/runtime.hpp"
#include "semantic/index/paths.hpp"
#include "sync/capture/capture.hpp"

namespace tarn::semantic {

void SemanticCommandTest::SetUp() {
    model_ = std::make_unique<testing::InstalledEmbeddingModel>();
    harness_ = std::make_unique<testing::CommandHarness>();
    const auto path = platform::shell::app_database_path(harness_->app().paths());
    ASSERT_TRUE(path.has_value());
    ASSERT_TRUE(
        database::app_db_prepare(*path, false, sync::capture::rebuild_sync_capture).has_value());
    auto connection = platform::sqlite::Connection::open(*path, {});
    ASSERT_TRUE(connection.has_value()) << connection.error();
    database_.emplace(std::move(*connection));
}

// The connection closes before the harness goes, and HOME is released before the folder it names.
// Resetting a member that was never filled does nothing.
void SemanticCommandTest::TearDown() {
    database_.reset();
    harness_.reset();
    model_.reset();
    bare_home_variable_.reset();
    bare_home_.reset();
}

void SemanticCommandTest::uninstall_model() {
    model_.reset();
    bare_home_.emplace("tarn-semantic-bare-home");
    bare_home_variable_.emplace(testing::ScopedEnv::Changes{{"HOME", bare_home_->path().string()}});
    // A runtime loaded earlier in the process could otherwise still answer. From here on model_ is
    // null.
    embeddings::clear_runtime_cache();
}

testing::CommandAnswer SemanticCommandTest::call(const std::string& command,
                                                 const Json& arguments) {
    return harness_->call(command, arguments);
}

void SemanticCommandTest::exec(const std::string& sql) {
    const auto done = database_->execute_script(sql);
    ASSERT_TRUE(done.has_value()) << done.error() << "\n" << sql;
}

std::filesystem::path SemanticCommandTest::index_root() const {
    return *index::index_root_dir(harness_->app().paths());
}

} // namespace tarn::semantic
