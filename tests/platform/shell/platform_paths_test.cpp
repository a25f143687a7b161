/*
 * Checks where app_database_path puts the database and what it creates on the way, with the XDG
 * variables pointed into a temporary folder so that the user's own folders stay out of it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/shell/paths.hpp"
#include "platform/shell/platform_paths.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarn {
namespace {

namespace fs = std::filesystem;
using tarn::testing::ScopedEnv;
using tarn::testing::TempDir;

constexpr const char* kAppId = "org.vesktarn.test";

class AppDatabasePathTest : public ::testing::Test {
protected:
    TempDir temp;
    // Built with the fixture, before a test sets its variables, so the folders have to be looked
    // up when the path is asked for.
    platform::shell::AppPaths paths{kAppId};
};

TEST_F(AppDatabasePathTest, DatabaseLivesInTheConfigFolderWhichIsCreated) {
    ScopedEnv env{{"XDG_CONFIG_HOME", (temp / "config").string()},
                  {"XDG_DATA_HOME", (temp / "data").string()}};
    auto database = platform::shell::app_database_path(paths);
    ASSERT_TRUE(database.has_value()) << database.error();
    EXPECT_EQ(*database, temp / "config" / kAppId / "vesk-tarn.db");
    EXPECT_TRUE(fs::is_directory(temp / "config" / kAppId));
    // Only the folder is made; the database file itself is not, and the data folder is left alone.
    EXPECT_FALSE(fs::exists(*database));
    EXPECT_FALSE(fs::exists(temp / "data"));
    // An existing folder is left as it is.
    EXPECT_EQ(platform::shell::app_database_path(paths).value(), *database);
}

TEST_F(AppDatabasePathTest, DatabaseFolderBlockedByAFile) {
    ScopedEnv env{{"XDG_CONFIG_HOME", (temp / "config").string()}};
    fs::create_directories(temp / "config");
    // The temporary stream closes at the end of this statement, so a plain file already holds the
    // folder's name when the path is requested.
    std::ofstream(temp / "config" / kAppId) << "not a folder";
    auto database = platform::shell::app_database_path(paths);
    ASSERT_FALSE(database.has_value());
    EXPECT_TRUE(database.error().starts_with("Failed to create app database directory: "))
        << database.error();
}

} // namespace
} // namespace tarn
