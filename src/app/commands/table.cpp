#include "app/commands/table.hpp"

#include "app/commands/host_commands.hpp"
#include "app_log/commands.hpp"
#include "attachments/commands.hpp"
#include "attachments/images/commands.hpp"
#include "attachments/text/commands.hpp"
#include "containers/files/commands.hpp"
#include "containers/runtime/commands.hpp"
#include "context_saver/commands.hpp"
#include "database/commands.hpp"
#include "database/sessions/commands.hpp"
#include "database/write_gate/commands.hpp"
#include "jobs/scheduler/commands.hpp"
#include "mcp/server/commands.hpp"
#include "models/providers/commands.hpp"
#include "policies/mount/commands.hpp"
#include "policies/network/commands.hpp"
#include "policies/senders/commands.hpp"
#include "secrets/commands.hpp"
#include "shell_sessions/commands.hpp"
#include "sync/auth/commands.hpp"
#include "sync/commands.hpp"
#include "tool_support/commands.hpp"
#include "turns/checkpoints/commands.hpp"
#include "turns/queue/commands.hpp"
#include "workspace/files/commands.hpp"
#include "workspace/scan/commands.hpp"

namespace tarn::app::commands {

tarn::commands::Registry build_command_registry() {
    tarn::commands::Registry registry;
    app_log::add_commands(registry);
    app::commands::add_commands(registry);
    tarn::commands::add_commands(registry);
    policies::mount::add_commands(registry);
    containers::runtime::add_commands(registry);
    containers::files::add_commands(registry);
    policies::network::add_commands(registry);
    policies::senders::add_commands(registry);
    shell_sessions::add_commands(registry);
    app_db::add_commands(registry);
    sqlite_service::add_commands(registry);
    sync_runtime::add_commands(registry);
    sync_auth::add_commands(registry);
    secrets::add_commands(registry);
    turn_queue::add_commands(registry);
    turn_checkpoints::add_commands(registry);
    jobs::scheduler::add_commands(registry);
    sync_apply::add_commands(registry);
    provider_management::add_commands(registry);
    attachments::add_commands(registry);
    attachments::text::add_commands(registry);
    attachments::images::add_commands(registry);
    workspace::files::add_commands(registry);
    workspace::scan::add_commands(registry);
    context_saver::add_commands(registry);
    mcp::server::add_commands(registry);
    // Last: it lists the commands registered so far.
    app::commands::add_command_list(registry);
    return registry;
}

} // namespace tarn::app::commands
