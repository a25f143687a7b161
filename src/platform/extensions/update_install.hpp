#pragma once

#include <filesystem>
#include <string_view>

#include "platform/result.hpp"

namespace tarn::platform::extensions {

// The file this process runs from.
std::filesystem::path running_executable();

// Replaces `executable` with `contents` atomically: a new file beside it with the same
// permissions, written and synced, then renamed over it. Refused, with nothing changed, when
// the file or its folder is not writable by this process.
Status replace_executable(const std::filesystem::path& executable, std::string_view contents);

} // namespace tarn::platform::extensions
