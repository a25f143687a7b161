#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "platform/json/json.hpp"
#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"
#include "skills/catalog/locator.hpp"
#include "skills/catalog/records.hpp"
#include "skills/catalog/source_ref.hpp"

// The catalog's network work: the directory's searches, repository downloads and metadata.
namespace tarn::skills::catalog {

using platform::runtime::Runtime;

inline constexpr const char* kSkillsHubUserAgent = "VeskTarn/0.1.9 SkillsHub";

struct DirectorySearch {
    std::string provider;
    Json body;
    std::vector<SkillCatalogEntryRaw> entries;
};

// With a key the keyed search ("{directory}/api/v1/skills/search"), else the public one
// ("{directory}/api/search"); the key travels only in the Authorization header.
boost::asio::awaitable<Result<DirectorySearch>>
search_directory(Runtime& runtime, std::string query, std::uint32_t limit,
                 std::optional<std::string> api_key);

// Empties `destination`, then downloads and unpacks the reference's code archive into it;
// answers the repository's folder inside it.
boost::asio::awaitable<Result<std::filesystem::path>>
fetch_repo_to_path(Runtime& runtime, GithubSourceRef source, std::filesystem::path destination);

// The skills of a repository, listed in a temporary folder that is gone afterwards.
boost::asio::awaitable<Result<std::vector<DiscoveredSourceSkill>>>
fetch_github_source_skills(Runtime& runtime, GithubSourceRef source);

// GitHub's "/repos/{owner}/{repo}" record.
boost::asio::awaitable<Result<RepoMetadataRaw>>
fetch_github_repo_metadata(Runtime& runtime, std::string owner, std::string repo);

// Fills the record from GitHub's repository JSON; members of other types give null.
RepoMetadataRaw repo_metadata_from_json(const Json& record);

} // namespace tarn::skills::catalog
