#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace tarn::testing {

// Whether this build can bound a child's memory: AddressSanitizer reserves terabytes of shadow
// address space, so under it no limit is set, the body runs in the test process and only its
// answer is checked.
bool memory_limits_apply();

// Runs `body` in a forked child whose address space may grow by at most `extra_bytes` beyond
// what the test process holds now, and answers the text it returned. A child that runs out of
// memory, crashes or exits otherwise answers an error naming how it ended. `body` must not need
// other threads of the test process (the child has only the forking one).
Result<std::string> run_with_memory_limit(std::size_t extra_bytes,
                                          const std::function<std::string()>& body);

// A field of /proc/self/status in kibibytes (VmRSS is resident now, VmHWM the peak so far); -1
// when it is missing.
long status_kib(std::string_view field);

} // namespace tarn::testing
