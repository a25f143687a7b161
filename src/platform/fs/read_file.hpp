#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

#include "platform/result.hpp"

namespace tarn::platform::fs {

// The whole file as bytes; none when nothing exists at the path. Any other failure (no
// permission, a folder in its place) is an error with the system's message.
Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path);

// The file's first `max_bytes` bytes (the whole file when it is shorter). Any failure, a missing
// file included, is an error with the system's message.
Result<std::string> read_file(const std::filesystem::path& path,
                              std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

// Reads from an open descriptor until its end or `max_bytes`; the error is the system's message.
Result<std::string>
read_descriptor(int fd, std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

} // namespace tarn::platform::fs
