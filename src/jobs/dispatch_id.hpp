#pragma once

#include <string>
#include <string_view>

namespace tarn::jobs {

inline constexpr std::string_view kScheduledDispatchPrefix = "scheduled-dispatch-";
inline constexpr std::string_view kManualDispatchPrefix = "manual-dispatch-";
inline constexpr std::string_view kFolderDispatchPrefix = "folder-dispatch-";

// The prefix followed by a fresh random version-4 UUID as 32 lower-case hexadecimal digits.
std::string new_dispatch_id(std::string_view prefix);

} // namespace tarn::jobs
