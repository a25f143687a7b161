/*
 * Hands the application one shared instance each of the session manager, the command rewriter and
 * the job manager; both managers run on the application runtime's executor.
 */
#include "shell_sessions/setup.hpp"

#include "shell_sessions/context_saver_hook.hpp"
#include "shell_sessions/jobs/manager.hpp"
#include "shell_sessions/registry.hpp"

namespace tarn::shell_sessions {

void register_shell_services(const platform::shell::AppHandle& app) {
    app.manage(std::make_shared<ShellSessionManager>(app.runtime().executor()));
    app.manage(std::make_shared<ShellCommandRewriter>());
    app.manage(std::make_shared<jobs::ShellJobManager>(app.runtime().executor()));
}

} // namespace tarn::shell_sessions
