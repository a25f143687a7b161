/*
 * Checks how a location written as text becomes a database path, and how that path is opened. The
 * tests go from resolving a location, through creating its parent folder, to opening a connection
 * that creates the file. Each test builds its own AppDirs and takes its folders from there.
 * Failures come back as values whose exact texts are compared, so a change of wording has to be
 * made here too.
 */
#include "database/sessions/openers.hpp"
#include "database/sessions/paths.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "app_dirs.hpp"
#include "platform/shell/platform_paths.hpp"

namespace tarn::database::sessions {
namespace {

namespace fs = std::filesystem;

TEST(ResolveSqlitePath, LocationsResolveAgainstTheConfigurationFolder) {
    AppDirs dirs;
    const fs::path config = dirs.config_dir();
    const fs::path absolute = config / "elsewhere" / "deep" / "x.db";
    struct Case {
        std::string location;
        fs::path expected;
    };
    // A leading "sqlite:" is cut once and the rest is joined to the configuration folder:
    // "sqlite:data/y.db" becomes data/y.db there, and "sqlite::memory:" leaves ":memory:", an
    // ordinary file name. An absolute rest replaces the folder in the join, and an unknown prefix
    // such as "sqlit:" stays part of the name.
    const Case cases[] = {
        {"sqlite:vesk-tarn.db", config / "vesk-tarn.db"},
        {"vesk-tarn.db", config / "vesk-tarn.db"},
        {"data/x.db", config / "data" / "x.db"},
        {"sqlite:data/y.db", config / "data" / "y.db"},
        {"sqlite::memory:", config / ":memory:"},
        {"sqlite:" + absolute.string(), absolute},
        {absolute.string(), absolute},
        {"sqlite:", config},
        {"", config},
        {"sqlit:x.db", config / "sqlit:x.db"},
    };
    for (const auto& [location, expected] : cases) {
        auto resolved = resolve_sqlite_path(dirs.paths(), location);
        ASSERT_TRUE(resolved) << location << ": " << resolved.error();
        EXPECT_EQ(*resolved, expected) << location;
        EXPECT_TRUE(fs::is_directory(expected.parent_path())) << location;
    }
}

TEST(ResolveSqlitePath, FolderErrorsNameTheFolder) {
    AppDirs dirs;
    fs::create_directories(dirs.config_dir());
    // The temporary stream closes at the end of this statement, so the file is in place before a
    // path below it is resolved.
    std::ofstream(dirs.config_dir() / "blocker") << "a file, not a folder";
    auto blocked =
        resolve_sqlite_path(dirs.paths(), (dirs.config_dir() / "blocker" / "x.db").string());
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error(), "Failed to create sqlite directory " +
                                   (dirs.config_dir() / "blocker").string() + ": Not a directory");

    // std::filesystem gives "/" as its own parent, so the root gets an error of its own.
    auto root = ensure_parent_directory("/");
    ASSERT_FALSE(root);
    EXPECT_EQ(root.error(), "Failed to resolve parent directory for /");
}

TEST(AppDatabasePath, IsTheDatabaseFileInTheConfigurationFolder) {
    AppDirs dirs;
    auto path = platform::shell::app_database_path(dirs.paths());
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, dirs.config_dir() / "vesk-tarn.db");
    EXPECT_TRUE(fs::is_directory(dirs.config_dir()));
    // Resolving creates the folder but leaves the file to the first open.
    EXPECT_FALSE(fs::exists(*path));
    // The interface's URL form names the same file.
    EXPECT_EQ(resolve_sqlite_path(dirs.paths(), "sqlite:vesk-tarn.db").value(), *path);
}

TEST(AppDatabasePath, UncreatableFolderFails) {
    AppDirs dirs;
    std::ofstream(dirs.root() / "config") << "a file, not a folder";
    auto path = platform::shell::app_database_path(dirs.paths());
    ASSERT_FALSE(path);
    EXPECT_TRUE(path.error().starts_with("Failed to create app database directory: ")) << path.error();

    // Opening passes the path error on unchanged.
    auto connection = open_app_connection(dirs.paths(), {});
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error(), path.error());
}

TEST(OpenSqliteConnection, OpensWithTheGivenOptionsOrNamesTheFile) {
    AppDirs dirs;
    auto app = open_app_connection(dirs.paths(), {.foreign_keys = true,
                                                  .journal_mode = platform::sqlite::JournalMode::Wal});
    ASSERT_TRUE(app) << app.error();
    EXPECT_TRUE(fs::exists(dirs.config_dir() / "vesk-tarn.db"));

    auto nested = open_sqlite_connection(dirs.root() / "a" / "b" / "c.db", {});
    ASSERT_TRUE(nested) << nested.error();
    EXPECT_TRUE(fs::exists(dirs.root() / "a" / "b" / "c.db"));

    // The nested open above created folder a, and SQLite cannot open a folder as a database.
    auto directory = open_sqlite_connection(dirs.root() / "a", {});
    ASSERT_FALSE(directory);
    EXPECT_EQ(directory.error(), "Failed to open sqlite database " + (dirs.root() / "a").string() +
                                     ": unable to open database file");
}

}  // namespace
} // namespace tarn::database::sessions
