/*
 * Checks the rules that turn a user's repository text into an owner and a name, a title into a
 * folder slug, and an unpacked package folder into its installed path. Each test compares plain
 * function results with a table or short list of expected values, so none needs the network or the
 * disk.
 */
#include "github/repo_ref.hpp"

#include <gtest/gtest.h>

#include "github/install_paths.hpp"

namespace tarn::github {
namespace {

TEST(GithubRepoRef, EveryAcceptedFormNamesOwnerAndRepository) {
    // A ".git" suffix goes even when doubled, but a slash after it keeps it: "repo.git/" names
    // "repo.git".
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"owner/repo", "repo"},
        {"  owner/repo  ", "repo"},
        {"owner/repo.git", "repo"},
        {"owner/repo.git.git", "repo"},
        {"owner//repo", "repo"},
        {"/owner/repo/extra", "repo"},
        {"git@github.com:owner/repo.git", "repo"},
        {"https://github.com/owner/repo", "repo"},
        {"http://github.com/owner/repo/", "repo"},
        {"https://github.com/owner/repo.git", "repo"},
        {"https://GitHub.com/owner/repo/tree/main/sub/dir", "repo"},
        {"https://github.com/owner/repo.git/", "repo.git"},
    };
    for (const auto& [text, name] : cases) {
        SCOPED_TRACE(text);
        const auto repo = parse_github_repo(text);
        ASSERT_TRUE(repo);
        EXPECT_EQ(repo->owner, "owner");
        EXPECT_EQ(repo->name, name);
    }
    // Refused are texts without both parts and URLs of other hosts, the API subdomain included.
    for (const auto* text :
         {"repo", ".git", "   ", "git@github.com:owner", "https://gitlab.com/owner/repo",
          "https://api.github.com/owner/repo", "https://github.com/owner"}) {
        EXPECT_FALSE(parse_github_repo(text)) << text;
    }
}

TEST(GithubInstallPaths, SlugsKeepLettersDigitsHyphensAndUnderscores) {
    // A run of other characters becomes one hyphen, as " (" does, but is not merged with a hyphen
    // already there: "a-.b" gives "a--b". Hyphens at the ends are cut, so "!!!" leaves nothing.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"My Server (v2)!", "my-server-v2"}, {"a-.b", "a--b"},
        {"Foo_Bar 2", "foo_bar-2"},          {"--x--", "x"},
        {"h\xc3\xa9llo", "h-llo"},           {"!!!", ""},
    };
    for (const auto& [text, slug] : cases) {
        EXPECT_EQ(sanitize_slug(text), slug) << text;
    }
}

TEST(GithubInstallPaths, APackageFolderMapsOntoItsCopy) {
    EXPECT_EQ(resolve_installed_package_path("/i", "/r", std::filesystem::path("/r/pkg/a")),
              "/i/pkg/a");
    EXPECT_EQ(resolve_installed_package_path("/i", "/r", std::filesystem::path("/r")), "/i");
    // A folder outside the unpacked root, or none at all, falls back to the install folder itself.
    EXPECT_EQ(resolve_installed_package_path("/i", "/r", std::filesystem::path("/elsewhere")),
              "/i");
    EXPECT_EQ(resolve_installed_package_path("/i", "/r", std::nullopt), "/i");
}

} // namespace
} // namespace tarn::github
