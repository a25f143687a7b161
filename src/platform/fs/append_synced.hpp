#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/result.hpp"

namespace tarn::platform::fs {

// Appends `bytes` to the log at `path` (created 0600 when missing) right after its first `keep`
// bytes, which drops whatever a write cut short left past them, and flushes them to disk; a log
// it creates has its name flushed too. On failure the log is cut back to `keep` bytes. The error
// is the system's message.
Status append_synced(const std::filesystem::path& path, std::uintmax_t keep,
                     std::string_view bytes);

} // namespace tarn::platform::fs
