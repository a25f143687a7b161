#include "skills/catalog/remote.hpp"
#include "platform/try.hpp"

#include <system_error>

#include <fmt/format.h>

#include "github/archive_download.hpp"
#include "github/install_paths.hpp"
#include "platform/http/client.hpp"
#include "platform/json/strict_parse.hpp"
#include "platform/log/logger.hpp"
#include "platform/url/percent_encode.hpp"
#include "product/endpoints.hpp"
#include "skills/catalog/search_results.hpp"

namespace tarn::skills::catalog {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace http = platform::http;

namespace {

http::Request hub_request(std::string url) {
    http::Request request;
    request.url = std::move(url);
    request.timeout = std::chrono::seconds(45);
    request.max_redirections = 5;
    request.max_body_bytes = 16u << 20;
    request.headers.push_back({"User-Agent", kSkillsHubUserAgent});
    return request;
}

template <class T> std::optional<T> member_as(const Json& record, const char* key) {
    const auto found = record.find(key);
    if (found == record.end()) {
        return std::nullopt;
    }
    if constexpr (std::is_same_v<T, std::string>) {
        return found->is_string() ? std::optional<T>(found->template get<std::string>())
                                  : std::nullopt;
    } else if constexpr (std::is_same_v<T, bool>) {
        return found->is_boolean() ? std::optional<T>(found->template get<bool>()) : std::nullopt;
    } else {
        if (found->is_number_integer() &&
            !(found->is_number_unsigned() &&
              found->template get<std::uint64_t>() >
                  static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
            return found->template get<std::int64_t>();
        }
        return std::nullopt;
    }
}

} // namespace

RepoMetadataRaw repo_metadata_from_json(const Json& record) {
    RepoMetadataRaw metadata;
    if (!record.is_object()) {
        return metadata;
    }
    metadata.description = member_as<std::string>(record, "description");
    metadata.stars = member_as<std::int64_t>(record, "stargazers_count");
    metadata.forks = member_as<std::int64_t>(record, "forks_count");
    metadata.open_issues = member_as<std::int64_t>(record, "open_issues_count");
    metadata.default_branch = member_as<std::string>(record, "default_branch");
    metadata.pushed_at = member_as<std::string>(record, "pushed_at");
    if (const auto license = record.find("license");
        license != record.end() && license->is_object()) {
        metadata.license = license->contains("spdx_id")
                               ? member_as<std::string>(*license, "spdx_id")
                               : member_as<std::string>(*license, "name");
    }
    metadata.archived = member_as<bool>(record, "archived");
    metadata.is_private = member_as<bool>(record, "private");
    return metadata;
}

asio::awaitable<Result<DirectorySearch>> search_directory(Runtime& runtime, std::string query,
                                                          std::uint32_t limit,
                                                          std::optional<std::string> api_key) {
    const bool keyed = api_key.has_value();
    const std::string name(product::kSkillsDirectoryName);
    const std::string what = keyed ? name + " API" : name;
    http::Request request = hub_request(
        fmt::format("{}{}?q={}&limit={}", product::endpoint_url(product::kSkillsDirectory),
                    keyed ? "/api/v1/skills/search" : "/api/search",
                    platform::url::form_urlencode(query), limit));
    if (keyed) {
        request.headers.push_back({"Authorization", fmt::format("Bearer {}", *api_key)});
    }
    http::Client client;
    auto response = co_await runtime.run_blocking([&] { return client.send(request); });
    if (!response) {
        co_return fail(fmt::format("Failed to search {}: {}", what, response.error()));
    }
    if (response->status >= 400) {
        co_return fail(fmt::format("Failed to search {}: HTTP status {}", what, response->status));
    }
    auto body = json::parse_strict(response->body);
    if (!body) {
        co_return fail(fmt::format("Failed to read {} response: {}", what, body.error()));
    }
    DirectorySearch search{
        std::string(keyed ? kKeyedProvider : kPublicProvider), std::move(*body), {}};
    for (const Json* item : extract_skills_sh_items(search.body)) {
        if (auto entry = parse_skills_sh_result_with_provider(*item, search.provider)) {
            search.entries.push_back(std::move(*entry));
        }
    }
    co_return search;
}

asio::awaitable<Result<fs::path>> fetch_repo_to_path(Runtime& runtime, GithubSourceRef source,
                                                     fs::path destination) {
    std::error_code error;
    fs::remove_all(destination, error);
    TARN_CO_TRY(url, build_github_archive_url(source));
    http::Client client;
    std::string label = "github-skills";
    std::optional<std::string> no_token;
    co_return co_await github::download_github_repo_archive_to_path(
        runtime, client, std::move(url), std::move(destination), std::move(label),
        std::move(no_token));
}

asio::awaitable<Result<std::vector<DiscoveredSourceSkill>>>
fetch_github_source_skills(Runtime& runtime, GithubSourceRef source) {
    const fs::path folder = github::tempfile_path("skill-source");
    const std::string owner = source.owner;
    const std::string repo = source.clean_repo();
    auto root = co_await fetch_repo_to_path(runtime, std::move(source), folder);
    Result<std::vector<DiscoveredSourceSkill>> skills =
        root ? collect_source_skills_from_repo_root(*root, owner, repo)
             : Result<std::vector<DiscoveredSourceSkill>>(fail(root.error()));
    std::error_code error;
    fs::remove_all(folder, error);
    co_return skills;
}

asio::awaitable<Result<RepoMetadataRaw>>
fetch_github_repo_metadata(Runtime& runtime, std::string owner, std::string repo) {
    using platform::url::EncodeSet;
    http::Request request =
        hub_request(fmt::format("{}/repos/{}/{}", product::endpoint_url(product::kGithubApi),
                                platform::url::percent_encode(owner, EncodeSet::userinfo),
                                platform::url::percent_encode(repo, EncodeSet::userinfo)));
    http::Client client;
    auto response = co_await runtime.run_blocking([&] { return client.send(request); });
    if (!response) {
        co_return fail(response.error());
    }
    if (response->status < 200 || response->status >= 300) {
        co_return fail(fmt::format("HTTP status {}", response->status));
    }
    TARN_CO_TRY(body, json::parse_strict(response->body));
    co_return repo_metadata_from_json(body);
}

} // namespace tarn::skills::catalog
