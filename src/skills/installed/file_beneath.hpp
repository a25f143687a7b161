#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/result.hpp"

namespace tarn::skills::installed {

// The bytes of the regular file `relative` beneath the folder open at `folder`, no link followed
// on the way or at the end, when it holds at most `max_bytes` bytes. The error names the file by
// `relative`: a link, no regular file, larger than the bound, or the system's message.
Result<std::string> read_file_beneath(int folder, const std::filesystem::path& relative,
                                      std::size_t max_bytes);

} // namespace tarn::skills::installed
