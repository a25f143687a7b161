#pragma once

#include <filesystem>
#include <optional>

#include "platform/result.hpp"

// Putting a freshly unpacked runtime in place of the installed one: the old entry waits under a
// hidden backup name beside it and comes back when the replacement fails.
namespace tarn::local_ai {

// Removes a folder with its contents, anything else (a link too) as one entry; nothing there is
// success. Error: "Failed to remove {path}: {cause}".
Status remove_path_if_exists(const std::filesystem::path& path);

// Mode 0755. Errors: "Failed to inspect {path}: {cause}", "Failed to set permissions on {path}:
// {cause}".
Status set_executable_if_unix(const std::filesystem::path& path);

// Copies every entry below `source` into `destination`, files with their permission bits.
Status copy_directory_recursive(const std::filesystem::path& source,
                                const std::filesystem::path& destination);

// Moves `source` to `destination`, the old entry first renamed to "." + name + ".backup-" +
// UUID and restored when the move fails ("{install error}; {restore error}" when that fails
// too), deleted after success.
Status replace_file_with_backup(const std::filesystem::path& source,
                                const std::filesystem::path& destination);
Status replace_directory_with_backup(const std::filesystem::path& source,
                                     const std::filesystem::path& destination);

} // namespace tarn::local_ai
