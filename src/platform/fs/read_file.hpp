#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/result.hpp"

namespace tarn::platform::fs {

// The whole file as bytes; none when nothing exists at the path. Any other failure (no
// permission, a folder in its place) is an error with the system's message.
Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path);

} // namespace tarn::platform::fs
