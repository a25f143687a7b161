#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/result.hpp"

// GitHub repositories as users and the skills directory name them.
namespace tarn::skills::catalog {

struct GithubSourceRef {
    std::string owner;
    // The repository's name, possibly followed by "::" and a skill selector.
    std::string repo;
    std::optional<std::string> git_ref;

    // The name before the first "::".
    std::string clean_repo() const;
    // The text after the first "::"; none without one.
    std::optional<std::string> skill_selector() const;
    // Adds a selector: the trimmed path, else the text after the package ref's last "@", else
    // the trimmed name; unchanged when none applies.
    GithubSourceRef with_skill(const std::optional<std::string>& skill_path,
                               const std::optional<std::string>& skill_name,
                               const std::optional<std::string>& package_ref) &&;
};

// A web URL, "owner/repo" or "owner/repo@skill", with an optional separate ref.
Result<GithubSourceRef> parse_github_source_input(std::string_view input,
                                                  const std::optional<std::string>& source_ref);

// The first two non-blank "/" parts, untrimmed.
std::optional<std::pair<std::string, std::string>> split_owner_repo(std::string_view value);

Status validate_github_segment(std::string_view value, std::string_view label);
Status validate_github_ref(std::string_view value);

// "{code-archive base}/{owner}/{repo}/zip/{ref parts or HEAD}".
Result<std::string> build_github_archive_url(const GithubSourceRef& ref);

// "https://github.com/{owner}/{repo}".
std::string github_repo_url(std::string_view owner, std::string_view repo);

} // namespace tarn::skills::catalog
