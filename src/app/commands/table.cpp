/*
 * Builds the one table through which the interface reaches the application's features. Each module
 * adds its own commands to a registry passed by reference, and the finished registry is returned
 * by value. Two modules also receive a function from here: the container runtime gets one that
 * ends an agent's shells, and the database gets one that completes the schema. The modules call
 * these later, when their commands need them, not while the table is built. The list of command
 * names has to be added after everything else.
 */
#include "app/commands/table.hpp"

#include "app/commands/host_commands.hpp"
#include "app_log/commands.hpp"
#include "attachments/commands.hpp"
#include "attachments/images/commands.hpp"
#include "attachments/text/commands.hpp"
#include "bots/commands.hpp"
#include "channels/bridge/commands.hpp"
#include "channels/outbox/commands.hpp"
#include "channels/outbox/schema.hpp"
#include "computer_use/commands.hpp"
#include "containers/files/commands.hpp"
#include "containers/runtime/commands.hpp"
#include "context_saver/commands.hpp"
#include "database/commands.hpp"
#include "database/sessions/commands.hpp"
#include "database/write_gate/commands.hpp"
#include "jobs/scheduler/commands.hpp"
#include "local_ai/commands.hpp"
#include "managed_services/commands.hpp"
#include "mcp/client/commands.hpp"
#include "mcp/installer/commands.hpp"
#include "mcp/server/commands.hpp"
#include "models/classifier/commands.hpp"
#include "models/downloads/commands.hpp"
#include "models/providers/commands.hpp"
#include "pdf/commands.hpp"
#include "platform/try.hpp"
#include "policies/data_protection/commands.hpp"
#include "policies/mount/commands.hpp"
#include "policies/network/commands.hpp"
#include "policies/senders/commands.hpp"
#include "remote/relay/commands.hpp"
#include "remote/direct/commands.hpp"
#include "remote/pairing/commands.hpp"
#include "secrets/commands.hpp"
#include "semantic/extensions/commands.hpp"
#include "semantic/history_index/commands.hpp"
#include "semantic/history_search/commands.hpp"
#include "semantic/memory/commands.hpp"
#include "shell_sessions/commands.hpp"
#include "shell_sessions/registry.hpp"
#include "skills/catalog/commands.hpp"
#include "skills/catalog/schema.hpp"
#include "skills/extension_package/commands.hpp"
#include "skills/extension_trust/commands.hpp"
#include "skills/github_install/commands.hpp"
#include "skills/installed/commands.hpp"
#include "sync/auth/commands.hpp"
#include "sync/capture/capture.hpp"
#include "sync/commands.hpp"
#include "turns/checkpoints/commands.hpp"
#include "turns/queue/commands.hpp"
#include "web/fetch/commands.hpp"
#include "web/previews/commands.hpp"
#include "web/search/commands.hpp"
#include "workspace/commands.hpp"
#include "workspace/files/commands.hpp"
#include "workspace/scan/commands.hpp"

namespace tarn::app::commands {

namespace {

// Stopping an agent's container first ends every shell of the agent in it.
boost::asio::awaitable<Status> end_agent_container_shells(const tarn::commands::Args& args,
                                                          std::string bot_id) {
    // The shell manager is looked up when the command runs, not when the table is built, so it
    // only has to be registered as state by then. If the lookup fails, its error is returned and
    // no shell is dropped. Since args is a reference, the caller must keep it alive until this
    // coroutine ends; bot_id is the coroutine's own copy.
    TARN_CO_TRY(sessions, args.state<shell_sessions::ShellSessionManager>("shellSessions"));
    // An empty second part leaves just the portion of the key that the agent's containers have in
    // common, which then serves as the prefix to match.
    std::string prefix = shell_sessions::ShellSessionManager::container_key(bot_id, "");
    // Awaited, so the caller continues only after the drop has finished. No result is taken from
    // it, which leaves the failed state lookup as the one error this function can return.
    co_await sessions->drop_sessions_with_prefix(std::move(prefix));
    co_return Status{};
}

// What commands would otherwise add to the schema on first use is added here, before any window
// opens its session: a schema change under a running statement fails the full-text tables that
// its triggers reach ("vtable constructor failed").
Status prepare_current_schema(platform::sqlite::Connection& connection) {
    // The first failing step returns its error and the later ones do not run. An error therefore
    // means that the schema may be only partly prepared.
    TARN_CHECK(skills::catalog::ensure_catalog_tables(connection));
    TARN_CHECK(channels::outbox::ensure_outbox_columns(connection));
    // Comes last so that the capture is rebuilt against the tables and columns the two steps above
    // have put in place. A new step that changes the schema belongs before this line.
    return sync::capture::rebuild_sync_capture(connection);
}

} // namespace

tarn::commands::Registry build_command_registry() {
    // A local object that nothing else can see until it is returned, so no command can be called
    // while the table is still incomplete.
    tarn::commands::Registry registry;
    app_log::add_commands(registry);
    app::commands::add_commands(registry);
    workspace::add_commands(registry);
    policies::mount::add_commands(registry);
    // The hook is handed over as a plain function. It gets the command's arguments and the agent's
    // id, and finds the shell manager through those arguments, so nothing has to be captured here.
    containers::runtime::add_commands(registry, end_agent_container_shells);
    containers::files::add_commands(registry);
    policies::network::add_commands(registry);
    policies::senders::add_commands(registry);
    policies::data_protection::add_commands(registry);
    shell_sessions::add_commands(registry);
    // The database module receives the preparation as a function on an open connection, which
    // keeps the knowledge of the skills, outbox and sync schemas in this file.
    database::add_commands(registry, prepare_current_schema);
    database::sessions::add_commands(registry);
    database::write_gate::add_commands(registry);
    sync::auth::add_commands(registry);
    secrets::add_commands(registry);
    turns::queue::add_commands(registry);
    bots::add_commands(registry);
    channels::bridge::add_commands(registry);
    channels::outbox::add_commands(registry);
    turns::checkpoints::add_commands(registry);
    jobs::scheduler::add_commands(registry);
    sync::add_commands(registry);
    models::providers::add_commands(registry);
    models::downloads::add_commands(registry);
    models::classifier::add_commands(registry);
    attachments::add_commands(registry);
    attachments::text::add_commands(registry);
    attachments::images::add_commands(registry);
    semantic::history_search::add_commands(registry);
    workspace::files::add_commands(registry);
    pdf::add_commands(registry);
    workspace::scan::add_commands(registry);
    context_saver::add_commands(registry);
    mcp::client::add_commands(registry);
    mcp::installer::add_commands(registry);
    computer_use::add_commands(registry);
    mcp::server::add_commands(registry);
    local_ai::add_commands(registry);
    managed_services::add_commands(registry);
    semantic::memory::add_commands(registry);
    semantic::history_index::add_commands(registry);
    semantic::extensions::add_commands(registry);
    skills::catalog::add_commands(registry);
    skills::installed::add_commands(registry);
    skills::github_install::add_commands(registry);
    skills::extension_package::add_commands(registry);
    skills::extension_trust::add_commands(registry);
    web::fetch::add_commands(registry);
    web::search::add_commands(registry);
    web::previews::add_commands(registry);
    remote::relay::add_commands(registry);
    remote::direct::add_commands(registry);
    // Commands of a new module go above the name list. Registered after it, they could still be
    // called but would be missing from the answer of app_list_commands.
    remote::pairing::add_commands(registry);
    // Last: it lists the commands registered so far.
    app::commands::add_command_list(registry);
    return registry;
}

} // namespace tarn::app::commands
