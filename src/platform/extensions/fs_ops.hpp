#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/extensions/fs_paths.hpp"
#include "platform/result.hpp"

namespace tarn::platform::extensions {

// A path as the page names it: text, optionally under a numbered base directory.
struct PathArg {
    std::string path;
    std::optional<int> base_dir;
};

struct WriteOptions {
    bool append = false;
    bool create = true;
    bool create_new = false; // fail when the file exists
    std::optional<unsigned> mode = std::nullopt;
};

struct DirEntry {
    std::string name;
    bool is_directory = false;
    bool is_file = false;
    bool is_symlink = false;
};

struct FileInfo {
    bool is_file = false;
    bool is_directory = false;
    bool is_symlink = false;
    std::uint64_t size = 0;
    std::optional<std::int64_t> mtime; // milliseconds since the epoch
    std::optional<std::int64_t> atime;
    std::optional<std::int64_t> birthtime;
    bool readonly = false;
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    std::uint32_t mode = 0;
    std::uint64_t nlink = 0;
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::uint64_t rdev = 0;
    std::uint64_t blksize = 0;
    std::uint64_t blocks = 0;
};

// Every function resolves its paths through the scope first; nothing is touched when a path is
// refused. Errors read "Failed to <action> <path>: <cause>" or "forbidden path: <path>".
Result<std::string> read_file(const PathScope& scope, const PathArg& path);
Status write_file(const PathScope& scope, const PathArg& path, std::string_view data,
                  const WriteOptions& options);
Result<std::vector<DirEntry>> read_dir(const PathScope& scope, const PathArg& path);
Status make_dir(const PathScope& scope, const PathArg& path, bool recursive,
                std::optional<unsigned> mode);
// Removes the entry itself (a link, not its target); a folder with content only when recursive.
Status remove_path(const PathScope& scope, const PathArg& path, bool recursive);
Status rename_path(const PathScope& scope, const PathArg& from, const PathArg& to);
Status copy_file(const PathScope& scope, const PathArg& from, const PathArg& to);
Result<bool> path_exists(const PathScope& scope, const PathArg& path);
// `follow_links` false describes a link itself (lstat).
Result<FileInfo> stat_path(const PathScope& scope, const PathArg& path, bool follow_links);
Status truncate_path(const PathScope& scope, const PathArg& path, std::uint64_t length);

// The stat record of an open descriptor.
Result<FileInfo> file_info_of(int fd);

} // namespace tarn::platform::extensions
