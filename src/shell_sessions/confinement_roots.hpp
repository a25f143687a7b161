#pragma once

#include <filesystem>
#include <vector>

#include "platform/result.hpp"
#include "shell_sessions/access_guard.hpp"
#include "shell_sessions/session_spec.hpp"

namespace tarn::shell_sessions {

// The roots a session is confined to for its life, each where it really is (the one path
// resolver): paths trimmed, empty and missing ones dropped. A root that is or passes through a
// link must lead inside a configured folder: one of `configured` (real paths) or another root
// that is no link; a shell could have planted it. Error: "Access root '{}' is a link to '{}',
// outside the configured folders."
Result<ConfinementRoots>
fix_confinement_roots(const AccessRoots& roots,
                      const std::vector<std::filesystem::path>& configured);

} // namespace tarn::shell_sessions
