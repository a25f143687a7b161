#pragma once

#include <optional>
#include <string>
#include <string_view>

// Repository references as users type them, and the REST address of a repository's archive.
namespace tarn::github {

struct GithubRepo {
    std::string owner;
    std::string name;
};

inline constexpr std::string_view kGithubWebHost = "github.com";

// "owner/repo", "https://github.com/owner/repo/...", "git@github.com:owner/repo.git"; none when
// fewer than two pieces remain.
std::optional<GithubRepo> parse_github_repo(std::string_view text);

// The zipball of the default branch on the GitHub REST API (its base is an endpoint setting).
std::string build_github_api_zipball_url(const GithubRepo& repo);

} // namespace tarn::github
