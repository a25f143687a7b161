/*
 * Requests the newest release from the GitHub API, reads the JSON answer into a record and lets
 * resolve_release_asset pick the archive for this platform.
 */
#include "context_saver/release.hpp"

#include <fmt/format.h>

#include "platform/try.hpp"
#include "product/endpoints.hpp"

namespace tarn::context_saver::release {

namespace {

// Goes to the body read as well as in front of a record parse error.
constexpr std::string_view kMetadataFailure = "Failed to parse Context Saver release metadata";

} // namespace

Result<ResolvedReleaseAsset> resolve_latest_release_asset(std::chrono::milliseconds timeout) {
    platform::http::Client client;
    auto request = http::context_saver_request(
        product::endpoint_url(product::kGithubApi) + std::string(kLatestReleasePath), timeout);
    request.headers.push_back({"Accept", "application/vnd.github+json"});
    // A failed request returns from here, so the parsing below sees only a body that was read.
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
