#pragma once

// The mount policy: the allowlist the interface pushes and the path checks every path-taking
// tool runs before it touches the disk.
#include "policies/mount/allowlist.hpp"
#include "policies/mount/blocked.hpp"
#include "policies/mount/paths.hpp"
#include "policies/mount/state.hpp"
#include "policies/mount/validation.hpp"
