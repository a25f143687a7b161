#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "models/bundles/asset_spec.hpp"
#include "platform/result.hpp"

namespace tarn::models::bundles {

// The file's SHA-256 as 64 lower-case hexadecimal digits, read in 1 MiB blocks. Errors:
// "Failed to open {path}: {reason}", "Failed to read {path}: {reason}".
Result<std::string> sha256_file(const std::filesystem::path& path);

// Checks a staged file's size, then its SHA-256 (read in 1 MiB blocks); the digest must match
// byte for byte, so an upper-case expectation never does.
Result<ModelBundleAssetRecord> verify_file(const std::filesystem::path& path,
                                           std::string_view relative_path,
                                           std::uint64_t expected_size,
                                           std::string_view expected_sha256);

} // namespace tarn::models::bundles
