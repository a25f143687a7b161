#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/archive/limits.hpp"
#include "platform/result.hpp"

// The installer's steps on files: the checksum list, the digest check, unpacking, finding the
// program and putting it in place.
namespace tarn::context_saver::installer {

// The digest of the first line naming `asset_name` (leading "*" of the name dropped).
// Error: "No checksum entry found for {}.".
Result<std::string> parse_checksum_entry(std::string_view checksums, std::string_view asset_name);

// Errors: "Failed to open downloaded Context Saver archive: {}", "Failed to verify Context Saver
// archive: {}", "Context Saver download failed checksum verification.".
Status verify_file_checksum(const std::filesystem::path& file, std::string_view expected);

// What unpacking the program's package may take: the package is one executable of a few
// megabytes (compressed to about a third), so these stay far above it.
inline constexpr platform::archive::ExtractLimits kPackageLimits{
    .total_bytes = 256ull << 20, .entries = 10'000, .ratio = 100};

// Unpacks within kPackageLimits; a failure leaves `destination` as it was. Errors: "Failed to
// open tar.gz archive: {}", "Failed to extract tar.gz archive: {}" (zip: "Failed to open zip
// archive: {}", "Failed to read zip entry: {}").
Status extract_archive(const std::filesystem::path& archive,
                       const std::filesystem::path& destination, bool is_tar_gz);

// The first regular file named "rtk" at most six levels below `dir`, links not followed.
// Error: "Could not find rtk in the downloaded Context Saver package.".
Result<std::filesystem::path> find_context_saver_binary(const std::filesystem::path& dir);

// Puts `source` at `destination` with mode 0755, replacing what was there in one step, so a
// reader (or an install killed half way) leaves the old program or the new one, never a mix.
// Errors: "Failed to prepare Context Saver destination: {}", "Failed to install Context Saver: {}".
Status install_binary(const std::filesystem::path& source,
                      const std::filesystem::path& destination);

} // namespace tarn::context_saver::installer
