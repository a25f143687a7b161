/*
 * Checks the folder and settings file that the Web Search service needs on disk: the settings
 * text, where the root folder lies, and what ensure_service_layout does on a first call, a
 * repeated call and a failing one. The disk tests work in temporary folders and judge by what is
 * left there, using the secret key as the mark of whether a file was written anew.
 */
#include "web/search_service/layout.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "support/files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarn::web::search_service {
namespace {

namespace fs = std::filesystem;

// Gives an empty string unless a line holds exactly 32 lower-case hex digits, so a size check of
// 32 tests both that the key is there and that it is whole.
std::string secret_key_of(const std::string& settings) {
    std::smatch match;
    const std::regex line("\n  secret_key: \"([0-9a-f]{32})\"\n");
    return std::regex_search(settings, match, line) ? match[1].str() : "";
}

TEST(WebSearchLayout, SettingsText) {
    EXPECT_EQ(render_settings_yaml("k"), "use_default_settings: true\n"
                                         "general:\n"
                                         "  debug: false\n"
                                         "  instance_name: \"Vesk Tarn Web Search\"\n"
                                         "  enable_metrics: false\n"
                                         "search:\n"
                                         "  formats:\n"
                                         "    - json\n"
                                         "server:\n"
                                         "  secret_key: \"k\"\n"
                                         "  limiter: false\n"
                                         "  image_proxy: false\n"
                                         "  public_instance: false\n"
                                         "  method: \"GET\"\n");
}

TEST(WebSearchLayout, TheRootFollowsTheHomeFolder) {
    {
        testing::ScopedEnv home{{"HOME", "/home/someone"}};
        EXPECT_EQ(service_root_dir(), fs::path("/home/someone/.vesktarn/web-search"));
    }
    // With HOME unset the root falls back to the system's temporary folder instead of failing.
    testing::ScopedEnv no_home{{"HOME", std::nullopt}};
    EXPECT_EQ(service_root_dir(), fs::temp_directory_path() / ".vesktarn" / "web-search");
}

TEST(WebSearchLayout, TheSettingsFileIsWrittenOnceWithItsOwnKey) {
    testing::TempDir first;
    testing::TempDir second;
    ASSERT_TRUE(ensure_service_layout(first.path() / "web-search"));
    ASSERT_TRUE(ensure_service_layout(second.path() / "web-search"));
    const auto settings = service_settings_path(first.path() / "web-search");
    EXPECT_TRUE(fs::is_directory(first.path() / "web-search" / "data"));
    const std::string key = secret_key_of(testing::read_file(settings));
    EXPECT_EQ(key.size(), 32u);
    // Two roots are set up because a key fixed in the code would pass the size check but not this
    // one.
    EXPECT_NE(key, secret_key_of(
                       testing::read_file(service_settings_path(second.path() / "web-search"))));
    // A later call, and a user's own (even empty) file, leave it alone.
    ASSERT_TRUE(ensure_service_layout(first.path() / "web-search"));
    EXPECT_EQ(secret_key_of(testing::read_file(settings)), key);
    // An empty file has no key, yet it must stay empty: that the file exists decides, not what it
    // holds.
    testing::write_file(settings, "");
    ASSERT_TRUE(ensure_service_layout(first.path() / "web-search"));
    EXPECT_EQ(testing::read_file(settings), "");
    // A folder in its place counts as present.
    testing::TempDir third;
    fs::create_directories(service_settings_path(third.path()));
    EXPECT_TRUE(ensure_service_layout(third.path()));
    EXPECT_TRUE(fs::is_directory(service_settings_path(third.path())));
}

TEST(WebSearchLayout, AWriteCutOffByACrashIsWrittenAnewWhole) {
    testing::TempDir dir;
    const fs::path root = dir.path() / "web-search";
    const fs::path settings = service_settings_path(root);
    fs::create_directories(settings.parent_path());
    const fs::path cut_off =
        settings.parent_path() / ".settings.yml.0b7c1f9e-3d2a-4c5b-9e8f-1a2b3c4d5e6f.tmp";
    // The key breaks off after two digits and the settings file itself is absent, so the 32 digits
    // found below can come only from a new write.
    testing::write_file(cut_off, "server:\n  secret_key: \"ab");
    ASSERT_TRUE(ensure_service_layout(root));
    EXPECT_EQ(secret_key_of(testing::read_file(settings)).size(), 32u);
    EXPECT_FALSE(fs::exists(cut_off));
}

TEST(WebSearchLayout, FoldersThatCannotBeMadeAreReported) {
    testing::TempDir dir;
    // A regular file as the parent makes creating the folder fail whatever rights the test runs
    // with.
    testing::write_file(dir.path() / "file", "x");
    const auto made = ensure_service_layout(dir.path() / "file" / "web-search");
    ASSERT_FALSE(made);
    EXPECT_TRUE(made.error().starts_with("Failed to create Web Search config directory: "))
        << made.error();
}

} // namespace
} // namespace tarn::web::search_service
