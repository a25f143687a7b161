#pragma once

#include <cstdint>
#include <span>

namespace tarn::database::migrations {

// A recorded version below this one needs the interface's legacy chain first.
inline constexpr std::int64_t LOWEST_CONTINUED_VERSION = 68;
// The fresh-install script equals this version.
inline constexpr std::int64_t BASELINE_VERSION = 70;
// A recorded version above this one was written by a newer build.
inline constexpr std::int64_t HIGHEST_KNOWN_VERSION = 78;

// The versions recorded for a fresh install, ascending: 1 to 70 without 27 and 51.
std::span<const std::int64_t> baseline_versions();

} // namespace tarn::database::migrations
