#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "context_saver/http.hpp"
#include "context_saver/records.hpp"
#include "platform/result.hpp"

// The latest release of the Context Saver program and the archive it offers for this platform.
namespace tarn::context_saver::release {

// The archive name sought and its kind (true: tar.gz, false: zip).
struct AssetTarget {
    std::string_view name;
    bool is_tar_gz = true;
};

inline constexpr AssetTarget kPlatformAsset{"rtk-x86_64-unknown-linux-musl.tar.gz", true};
inline constexpr std::string_view kChecksumAssetName = "checksums.txt";
inline constexpr std::string_view kLatestReleasePath = "/repos/rtk-ai/rtk/releases/latest";

struct ResolvedReleaseAsset {
    std::string version;
    std::string asset_name;
    std::string download_url;
    std::string checksum_url;
    std::uint64_t size = 0;
    bool is_tar_gz = true;
};

// The first asset named as the target and the first "checksums.txt". Errors: "The latest Context
// Saver release doesn't include a version for this device yet.", "The latest Context Saver
// release is missing its verification file.".
Result<ResolvedReleaseAsset> resolve_release_asset(const GitHubReleaseResponse& release,
                                                   const AssetTarget& target);

// Asks the GitHub API (its endpoint setting) for the latest release, blocking. Errors:
// "Failed to check Context Saver releases: {}", "Failed to parse Context Saver release
// metadata: {}" and those of resolve_release_asset.
Result<ResolvedReleaseAsset>
resolve_latest_release_asset(std::chrono::milliseconds timeout = http::kRequestTimeout);

} // namespace tarn::context_saver::release
