#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/bundles/asset_spec.hpp"

// Where the Data Protection bundle lives and which files it is made of.
namespace tarn::policies::data_protection {

inline constexpr std::string_view kModelId = "openai/privacy-filter";
inline constexpr std::string_view kVariant = "q4f16";
inline constexpr std::string_view kHubPath = "/openai/privacy-filter/resolve";
// The revision downloaded when the table pins every file and no listing is read.
inline constexpr std::string_view kPinnedRevision = "main";

// One file of the bundle. The published files' sizes and digests are not compiled in yet: a row
// without them takes both from the model hub's file listing at install time (the SHA-256 of a
// large file, else the git blob id of a file kept in git), and afterwards the SHA-256 that the
// manifest recorded once the listed digest was verified.
struct AssetSpec {
    std::string relative_path; // "/"-separated, relative to the bundle directory
    std::optional<std::uint64_t> size;
    std::optional<std::string> sha256; // 64 lower-case hexadecimal digits
    std::optional<std::string> git_blob_id = std::nullopt; // 40; only from the listing

    bool pinned() const { return size.has_value() && sha256.has_value(); }
    // The SHA-256 when known, else the git blob id; none when neither is.
    std::optional<models::bundles::ExpectedDigest> expected_digest() const;
};

// The six files in their fixed order. A test run may replace the table with the JSON file named
// by VESKTARN_DATA_PROTECTION_ASSETS (an array of {"path", "size"?, "sha256"?}).
std::vector<AssetSpec> asset_table();
inline constexpr const char* kAssetTableVariable = "VESKTARN_DATA_PROTECTION_ASSETS";

// $HOME (or the temporary directory) / ".vesktarn" / "data-protection"; nothing is created.
std::filesystem::path service_root_dir();
// service root / "openai-privacy-filter" / "q4f16"
std::filesystem::path bundle_dir();
// service root / "staging"
std::filesystem::path staging_root_dir();

// <hub base>/openai/privacy-filter/resolve/<revision>/<relative path>
std::string asset_url(std::string_view hub_base, std::string_view revision,
                      std::string_view relative_path);

} // namespace tarn::policies::data_protection
