#pragma once

#include "platform/result.hpp"

#include <cstdint>
#include <filesystem>

namespace tarn::app_log {

inline constexpr std::uintmax_t kRotationThresholdBytes = 10'485'760;

// Moves app.log to app.log.1 (replacing it) once it has reached the threshold. A missing or
// unreadable app.log is left alone. Errors: "Failed to remove rotated app log: {}",
// "Failed to rotate app log: {}".
Status rotate_if_due(const std::filesystem::path& log_path);

} // namespace tarn::app_log
