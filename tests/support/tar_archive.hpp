#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tarn::testing {

// One entry of an archive built by a test; names and link targets are written as given.
struct ArchiveEntry {
    enum class Kind { File, Directory, Symlink, Hardlink };
    std::string name;
    Kind kind = Kind::File;
    std::string content = {}; // File
    std::string link = {};    // Symlink, Hardlink
    int mode = 0644;
    // File: a sparse file of this length whose content is its last bytes, a hole before them.
    std::uint64_t sparse_length = 0;
};

// Writes a gzip-compressed tar archive holding `entries` in order.
void write_tar_gz(const std::filesystem::path& path, const std::vector<ArchiveEntry>& entries);

// Writes a zstd-compressed tar archive holding `entries` in order.
void write_tar_zst(const std::filesystem::path& path, const std::vector<ArchiveEntry>& entries);

// Writes a zip archive (deflated) holding `entries` in order.
void write_zip(const std::filesystem::path& path, const std::vector<ArchiveEntry>& entries);

} // namespace tarn::testing
