#pragma once

#include "commands/registry.hpp"

namespace tarn::database::sessions {

// sqlite_open, sqlite_select, sqlite_execute and sqlite_close: synchronous commands that run off
// the window's thread. sqlite_open runs on the worker of the page that sent it; the others on the
// worker of the session they name, in the order the page sent them, so a long statement holds
// up only its own session. A statement still running when its page ends, or when its session is
// replaced, is interrupted.
void add_commands(commands::Registry& registry);

} // namespace tarn::database::sessions
