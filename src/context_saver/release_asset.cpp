/*
 * Picks the archive and the checksum file out of a release record by exact name and fails unless
 * both are present.
 */
#include "context_saver/release.hpp"

#include "platform/try.hpp"

namespace tarn::context_saver::release {

namespace {

// The result points into `release`, so it is valid only while that record lives unchanged; null
// means no asset has the name.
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
    // Strips each leading "v", not just one: "v1.2.0" gives "1.2.0". A tag that is empty or made
    // only of "v" finds no kept character and gives an empty version.
    const auto first_kept = release.tag_name.find_first_not_of('v');
    return ResolvedReleaseAsset{
        first_kept == std::string::npos ? "" : release.tag_name.substr(first_kept),
        archive->name,
        archive->browser_download_url,
        checksums->browser_download_url,
        archive->size,
        target.is_tar_gz};
}

} // namespace tarn::context_saver::release
