#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/record.hpp"
#include "platform/result.hpp"
#include "policies/data_protection/layout.hpp"

// The manifest an install writes beside the bundle's files, and the checks that decide whether a
// bundle may be used.
namespace tarn::policies::data_protection {

// The digest an install checked a file's bytes against: "sha256" or "git_blob_sha1", and its
// hexadecimal value.
struct VerifiedDigest {
    std::string kind;
    std::string value;
};

VerifiedDigest verified_digest(const models::bundles::ExpectedDigest& digest);

struct AssetManifestEntry {
    std::string relative_path;
    std::string sha256;
    std::uint64_t bytes = 0;
    std::optional<VerifiedDigest> verified = std::nullopt;
};

struct PrivacyFilterManifest {
    std::string model_id;
    std::string variant;
    std::string downloaded_at;
    std::vector<AssetManifestEntry> assets;
};

// The file's size, then its digest (the row's SHA-256, else its git blob id), against a row whose
// size and digest are known. Errors:
// "Missing Data Protection asset: {}", "Data Protection asset {} has the wrong size.",
// "Data Protection asset {} failed verification." and the hashing errors.
Result<AssetManifestEntry> validate_asset(const std::filesystem::path& dir, const AssetSpec& asset);

// "manifest.json" of this model and variant, written now, pretty-printed, without a final
// newline. Error: "Failed to write Data Protection manifest: {}".
Status write_manifest(const std::filesystem::path& dir,
                      const std::vector<AssetManifestEntry>& entries);

// The manifest, then each asset of the table: present, of the expected size, listed, with the
// expected digest, and with `recompute` hashed again. A row without compiled-in constants
// expects what the manifest recorded when the install verified it.
// Without `recompute`, a file is hashed only in the checks below; a file whose digest was
// computed since the loaded model was last dropped and that kept its identity (inode, size,
// modification time) is held to that digest. With it, every file is hashed.
Result<PrivacyFilterManifest> validate_bundle_at(const std::filesystem::path& dir, bool recompute);

// The check before the redaction runtime is built: every file hashed, unless it kept its identity
// since it was hashed. A file accepted with one digest fails once the manifest names another.
Result<PrivacyFilterManifest> validate_bundle_for_runtime(const std::filesystem::path& dir);

} // namespace tarn::policies::data_protection

TARN_JSON_RECORD(tarn::policies::data_protection::VerifiedDigest, kind, value);
TARN_JSON_RECORD(tarn::policies::data_protection::AssetManifestEntry, relative_path, sha256, bytes,
                 verified);
TARN_JSON_RECORD(tarn::policies::data_protection::PrivacyFilterManifest, model_id, variant,
                 downloaded_at, assets);
