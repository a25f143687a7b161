#include "context_saver/release.hpp"

#include <fmt/format.h>

#include "app/endpoints.hpp"
#include "platform/try.hpp"

namespace tarn::context_saver::release {

namespace {

constexpr std::string_view kMetadataFailure = "Failed to parse Context Saver release metadata";

const GitHubReleaseAsset* find_asset(const GitHubReleaseResponse& release, std::string_view name) {
    for (const auto& asset : release.assets) {
        if (asset.name == name) {
            return &asset;
        }
    }
    return nullptr;
}

} // namespace

Result<ResolvedReleaseAsset> resolve_release_asset(const GitHubReleaseResponse& release,
                                                   const AssetTarget& target) {
    const auto* archive = find_asset(release, target.name);
    if (archive == nullptr) {
        return fail("The latest Context Saver release doesn't include a version for this device "
                    "yet.");
    }
    const auto* checksums = find_asset(release, kChecksumAssetName);
    if (checksums == nullptr) {
        return fail("The latest Context Saver release is missing its verification file.");
    }
    const auto first_kept = release.tag_name.find_first_not_of('v');
    return ResolvedReleaseAsset{
        first_kept == std::string::npos ? "" : release.tag_name.substr(first_kept),
        archive->name,
        archive->browser_download_url,
        checksums->browser_download_url,
        archive->size,
        target.is_tar_gz};
}

Result<ResolvedReleaseAsset> resolve_latest_release_asset(std::chrono::milliseconds timeout) {
    platform::http::Client client;
    auto request = http::context_saver_request(
        endpoints::endpoint_url(endpoints::kGithubApi) + std::string(kLatestReleasePath), timeout);
    request.headers.push_back({"Accept", "application/vnd.github+json"});
    TARN_TRY(body,
             http::read_response_bytes(client, request, "Failed to check Context Saver releases",
                                       std::nullopt, 0, kMetadataFailure));
    auto release = read_record<GitHubReleaseResponse>(body);
    if (!release) {
        return fail(fmt::format("{}: {}", kMetadataFailure, release.error()));
    }
    return resolve_release_asset(*release, kPlatformAsset);
}

} // namespace tarn::context_saver::release
