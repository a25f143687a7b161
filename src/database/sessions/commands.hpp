#pragma once

#include "commands/registry.hpp"

namespace tarn::database::sessions {

// sqlite_open, sqlite_select, sqlite_execute and sqlite_close: synchronous commands that run on
// the worker of the page that sent them, in the order it sent them; a statement still running
// when its page ends is interrupted.
void add_commands(commands::Registry& registry);

} // namespace tarn::database::sessions
