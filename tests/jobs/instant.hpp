#pragma once

#include <chrono>

#include "jobs/scheduler/rfc3339.hpp"

namespace tarn::jobs::testing {

// The instant an RFC 3339 text names, for a test's clock.
inline std::chrono::system_clock::time_point instant(const char* text) {
    const auto read = scheduler::read_rfc3339(text);
    return std::chrono::system_clock::time_point(read.value().seconds) +
           std::chrono::duration_cast<std::chrono::system_clock::duration>(read->fraction);
}

} // namespace tarn::jobs::testing
