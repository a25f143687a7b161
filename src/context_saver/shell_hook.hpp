#pragma once

#include <optional>
#include <string>

#include "context_saver/manager.hpp"

// What the host shell tool calls around a command when the Context Saver is on.
namespace tarn::context_saver {

// Before the run: the command rewritten through the installed program, with the environment to
// run it with, or none ("no rewrite": run the command as written). A failure of the program is
// logged as a warning "[context-saver] {}" and also answers none. `stats_session_id` is the
// caller's session id for a persistent session, none for a one-off call.
std::optional<PreparedContextSaverCommand>
rewrite_shell_command(ContextSaverManager& manager, const std::string& command,
                      const std::optional<std::string>& stats_session_id);

} // namespace tarn::context_saver
