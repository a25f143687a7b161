#pragma once

#include "platform/result.hpp"

namespace tarn::testing {

// Makes this process look as if it ran on a kernel without Landlock: from now on every thread of
// the process, and every program it starts, sees landlock_create_ruleset fail with ENOSYS (a
// seccomp filter, set with no_new_privs). It cannot be undone, so call it in a child process.
// Error: "Failed to hide Landlock: {}" with the system's message.
Status hide_landlock();

} // namespace tarn::testing
