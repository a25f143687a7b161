#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "models/bundles/asset_spec.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/result.hpp"

namespace tarn::models::bundles {

// A digest of that kind, ready to be fed a file of `size` bytes.
platform::crypto::Digest checking_digest(DigestKind kind, std::uint64_t size);

// The file's SHA-256 as 64 lower-case hexadecimal digits, read in 1 MiB blocks. Errors:
// "Failed to open {path}: {reason}", "Failed to read {path}: {reason}".
Result<std::string> sha256_file(const std::filesystem::path& path);

struct FileDigests {
    std::string sha256;
    std::string checked; // of the kind asked for: the SHA-256 again, or the git blob id
};

// One read of the file as sha256_file does, giving its SHA-256 and its digest of `kind`. `size`
// is the file's, which a git blob id covers.
Result<FileDigests> digest_file(const std::filesystem::path& path, DigestKind kind,
                                std::uint64_t size);

// Checks a staged file's size, then its digest (read in 1 MiB blocks); the digest must match
// byte for byte, so an upper-case expectation never does. The record carries the file's SHA-256
// whatever it was checked against.
Result<ModelBundleAssetRecord> verify_file(const std::filesystem::path& path,
                                           std::string_view relative_path,
                                           std::uint64_t expected_size,
                                           const ExpectedDigest& expected);

} // namespace tarn::models::bundles
