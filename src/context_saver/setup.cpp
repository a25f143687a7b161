/*
 * Creates the manager on the storage directory, connects it to the shell tool and then registers
 * it with the application.
 */
#include "context_saver/setup.hpp"

#include <memory>

#include "context_saver/manager.hpp"
#include "context_saver/shell_connection.hpp"
#include "context_saver/storage.hpp"

namespace tarn::context_saver {

void manage_context_saver(const platform::shell::AppHandle& app) {
    auto manager =
        std::make_shared<ContextSaverManager>(ContextSaverSettings{storage::get_context_saver_dir()});
    connect_shell_tool(*app.state<shell_sessions::ShellCommandRewriter>(), manager);
    // Moving empties the local pointer, so the hook has to receive its copy beforehand.
    app.manage(std::move(manager));
}

} // namespace tarn::context_saver
