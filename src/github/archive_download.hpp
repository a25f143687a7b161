#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "github/repo_ref.hpp"
#include "platform/http/client.hpp"
#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"

// Snapshots of GitHub repositories: one zip archive of the default branch, unpacked through the
// application's archive extractor.
namespace tarn::github {

inline constexpr const char* kInstallerUserAgent = "VeskTarn/0.1.2";

// Downloads the archive at `url` (with the token as bearer when it is not blank), unpacks it
// into `destination` and answers the repository's folder inside it.
boost::asio::awaitable<Result<std::filesystem::path>> download_github_repo_archive_to_path(
    platform::runtime::Runtime& runtime, platform::http::Client& client, std::string url,
    std::filesystem::path destination, std::string label, std::optional<std::string> token);

// The installers' download: a fresh `destination`, the repository's zipball, logged.
boost::asio::awaitable<Result<std::filesystem::path>>
fetch_repo_to_path(platform::runtime::Runtime& runtime, GithubRepo repo,
                   std::filesystem::path destination, std::optional<std::string> token);

// Unpacks a repository archive; entries that would leave `destination`, links that point out of
// it and archives past the size, entry or ratio limits are refused.
Status extract_zip_archive(const std::filesystem::path& archive,
                           const std::filesystem::path& destination);

// The one folder an archive wraps the repository in ("__MACOSX" and ".DS_Store" aside), else the
// folder itself.
Result<std::filesystem::path> resolve_downloaded_repo_root(const std::filesystem::path& folder);

} // namespace tarn::github
