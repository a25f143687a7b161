/*
 * Writes a bundle's manifest.json and checks a bundle directory against that manifest and the
 * asset table. validate_asset checks one file against a known size and digest and returns the
 * entry that write_manifest stores. validate_bundle_at and validate_bundle_for_runtime share
 * validate_with, which reads the manifest and runs check_asset for each table row, stopping at the
 * first failure; they differ in the Digests mode. Digests accepted in one check are remembered and
 * compared in later ones.
 */
#include "policies/data_protection/manifest.hpp"

#include <chrono>
#include <map>
#include <system_error>

#include <fmt/format.h>

#include "models/bundles/verify.hpp"
#include "platform/crypto/sha256.hpp"
#include "platform/fs/atomic_write.hpp"
#include "platform/fs/read_file.hpp"
#include "platform/json/strict_parse.hpp"
#include "platform/log/utc_time.hpp"
#include "policies/data_protection/file_digests.hpp"

namespace tarn::policies::data_protection {

namespace fs = std::filesystem;

namespace {

constexpr const char* kManifestFile = "manifest.json";

Result<std::uint64_t> present_size(const fs::path& dir, const std::string& relative_path) {
    std::error_code error;
    const auto size = fs::file_size(dir / relative_path, error);
    // Any error from file_size, not just an absent file, is reported as a missing asset.
    if (error) {
        return fail(fmt::format("Missing Data Protection asset: {}", relative_path));
    }
    return size;
}

std::string wrong_size(const std::string& relative_path) {
    return fmt::format("Data Protection asset {} has the wrong size.", relative_path);
}

std::string failed_verification(const std::string& relative_path) {
    return fmt::format("Data Protection asset {} failed verification.", relative_path);
}

// The checks run from cheap to costly: size, listing, recorded digest, and hashing last.
Status check_asset(const fs::path& dir, const AssetSpec& asset,
                   const std::map<std::string, const AssetManifestEntry*>& listed,
                   Digests digests) {
    const std::string& path = asset.relative_path;
    TARN_TRY(size, present_size(dir, path));
    const auto entry = listed.find(path);
    const AssetManifestEntry* recorded = entry == listed.end() ? nullptr : entry->second;
    // The row's own size wins over the recorded one. With neither, this test passes and the next
    // one reports the missing entry. For example, with no row size, 90 bytes recorded and 100 on
    // disk, the size is wrong.
    if (asset.size ? size != *asset.size : recorded != nullptr && size != recorded->bytes) {
        return fail(wrong_size(path));
    }
    if (recorded == nullptr) {
        return fail(fmt::format("Data Protection manifest is missing {}.", path));
    }
    const std::string& expected = asset.sha256 ? *asset.sha256 : recorded->sha256;
    // When the row has no digest, expected is the recorded value itself, so the first comparison
    // cannot fail and the format test is what rejects a malformed manifest digest.
    if (recorded->sha256 != expected || !platform::crypto::is_sha256_hex(expected)) {
        return fail(failed_verification(path));
    }
    const fs::path file = dir / path;
    // A digest accepted earlier for this file must still be the expected one; a mismatch fails in
    // every mode, before any hashing.
    if (const auto accepted = accepted_digest(file); accepted && *accepted != expected) {
        return fail(failed_verification(path));
    }
    TARN_TRY(computed, file_digest(file, digests));
    // An empty result means no digest was available to compare in this mode, and the asset passes
    // on the checks above.
    if (computed && *computed != expected) {
        return fail(failed_verification(path));
    }
    // Only a digest that was computed and matched is accepted, so a value merely read from the
    // manifest is not remembered as proof.
    if (computed) {
        accept_digest(file, expected);
    }
    return {};
}

} // namespace

VerifiedDigest verified_digest(const models::bundles::ExpectedDigest& digest) {
    return {std::string(models::bundles::digest_kind_name(digest.kind)), digest.hex};
}

Result<AssetManifestEntry> validate_asset(const fs::path& dir, const AssetSpec& asset) {
    const std::string& path = asset.relative_path;
    TARN_TRY(size, present_size(dir, path));
    // A row without a size is compared with 0, so the caller has to fill in the size first or a
    // non-empty file is refused.
    if (size != asset.size.value_or(0)) {
        return fail(wrong_size(path));
    }
    const auto expected = asset.expected_digest();
    if (!expected) {
        return fail(failed_verification(path));
    }
    // The size is passed along because a git blob id also covers a header holding the length. The
    // SHA-256 is recorded even when the check used a blob id, since check_asset compares SHA-256
    // values.
    TARN_TRY(computed, models::bundles::digest_file(dir / path, expected->kind, size));
    if (computed.checked != expected->hex) {
        return fail(failed_verification(path));
    }
    return AssetManifestEntry{path, std::move(computed.sha256), size, verified_digest(*expected)};
}

Status write_manifest(const fs::path& dir, const std::vector<AssetManifestEntry>& entries) {
    const PrivacyFilterManifest manifest{
        std::string(kModelId), std::string(kVariant),
        platform::log::format_utc_offset(std::chrono::system_clock::now()), entries};
    std::string text;
    // Serializing can throw, for instance on a string that is not valid UTF-8; the caller gets an
    // ordinary error instead.
    try {
        text = json::write(manifest).dump(2);
    } catch (const std::exception& error) {
        return fail(fmt::format("Failed to write Data Protection manifest: {}", error.what()));
    }
    if (auto written = platform::fs::write_file_atomic(dir / kManifestFile, text); !written) {
        return fail(fmt::format("Failed to write Data Protection manifest: {}", written.error()));
    }
    return {};
}

namespace {

Result<PrivacyFilterManifest> validate_with(const fs::path& dir, Digests digests) {
    const auto text = platform::fs::read_file(dir / kManifestFile);
    if (!text) {
        return fail("Data Protection has not been set up yet.");
    }
    auto parsed = json::parse_bounded(*text);
    if (!parsed) {
        return fail(fmt::format("Data Protection manifest is invalid: {}", parsed.error().message));
    }
    auto manifest = json::read<PrivacyFilterManifest>(*parsed);
    if (!manifest) {
        return fail(fmt::format("Data Protection manifest is invalid: {}", manifest.error()));
    }
    if (manifest->model_id != kModelId || manifest->variant != kVariant) {
        return fail("Data Protection model bundle is not compatible.");
    }
    std::map<std::string, const AssetManifestEntry*> listed;
    for (const AssetManifestEntry& entry : manifest->assets) {
        // The map points into manifest->assets, which must not change while it is in use. If a
        // path is listed twice, the later entry counts.
        listed[entry.relative_path] = &entry;
    }
    for (const AssetSpec& asset : asset_table()) {
        TARN_CHECK(check_asset(dir, asset, listed, digests));
    }
    return manifest;
}

} // namespace

Result<PrivacyFilterManifest> validate_bundle_at(const fs::path& dir, bool recompute) {
    return validate_with(dir, recompute ? Digests::Computed : Digests::Recorded);
}

Result<PrivacyFilterManifest> validate_bundle_for_runtime(const fs::path& dir) {
    return validate_with(dir, Digests::Cached);
}

} // namespace tarn::policies::data_protection
