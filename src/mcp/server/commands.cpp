/*
 * Exposes the local MCP server to the application's command registry: one command reports the
 * server's info and two keep its list of pending approvals up to date. Handlers fetch their shared
 * state from the command arguments, and a missing state or argument ends them early with an error.
 */
#include "mcp/server/commands.hpp"

#include <chrono>

#include "commands/command_names.hpp"
#include "mcp/server/listener.hpp"
#include "mcp/server/local_server_state.hpp"
#include "mcp/server/pending_approvals.hpp"

namespace tarn::mcp::server {

namespace {

namespace asio = boost::asio;
using namespace commands::names;

constexpr auto kStartWait = std::chrono::seconds(1);

asio::awaitable<CommandResult> mcp_get_local_server_info(Args args) {
    TARN_CO_TRY(state, args.state<LocalMcpServerState>("state"));
    TARN_CO_TRY(tools, tools::tool_context(args.app()));
    // Requested before the info is read, so asking for the info is also what gets the server
    // started.
    ensure_started(state, tools);
    const LocalMcpServerInfo info = co_await state->info_after_start(kStartWait);
    co_return json::write(info);
}

asio::awaitable<CommandResult> mcp_upsert_pending_approval(Args args) {
    TARN_CO_TRY(approvals, args.state<McpPendingApprovalsState>("state"));
    TARN_CO_TRY(value, args.required<Json>("request"));
    // Parsed in full before the state is touched, so a malformed request leaves the pending
    // approvals unchanged. The error names both the argument and the command.
    auto record = read_pending_approval(value);
    if (!record) {
        co_return fail(fmt::format("invalid args `request` for command `{}`: {}", args.command(),
                                   record.error()));
    }
    approvals->upsert(std::move(*record));
    // Null is the success answer of a command that has no value to give.
    co_return Json(nullptr);
}

asio::awaitable<CommandResult> mcp_remove_pending_approval(Args args) {
    TARN_CO_TRY(approvals, args.state<McpPendingApprovalsState>("state"));
    TARN_CO_TRY(request_id, args.required<std::string>("requestId"));
    approvals->remove(request_id);
    co_return Json(nullptr);
}

} // namespace

void add_commands(commands::Registry& registry) {
    registry.add_async("mcp_get_local_server_info", mcp_get_local_server_info);
    registry.add_async("mcp_upsert_pending_approval", mcp_upsert_pending_approval);
    registry.add_async("mcp_remove_pending_approval", mcp_remove_pending_approval);
}

} // namespace tarn::mcp::server
