#pragma once

#include <memory>

#include "context_saver/manager.hpp"
#include "shell_sessions/context_saver_hook.hpp"

namespace tarn::context_saver {

// Points the host shell tool's rewrite hook at the Context Saver: commands are rewritten through
// the installed program and measured after their run. Both calls block on the program.
void connect_shell_tool(shell_sessions::ShellCommandRewriter& rewriter,
                        std::shared_ptr<ContextSaverManager> manager);

} // namespace tarn::context_saver
