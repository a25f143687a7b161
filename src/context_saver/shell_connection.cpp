/*
 * Links the manager to the shell tool through two callbacks: prepare rewrites a command before it
 * runs, and finish reports on it afterwards. What finish needs travels inside the prepared
 * command, with the database path and the earlier counters stored as JSON in its measurement. Both
 * callbacks share ownership of the manager, so it lives at least as long as either of them.
 */
#include "context_saver/shell_connection.hpp"

#include "context_saver/records.hpp"
#include "context_saver/shell_hook.hpp"
#include "context_saver/storage.hpp"
#include "platform/json/record.hpp"

namespace tarn::context_saver {

namespace {

// What the shell tool hands back after the run, beside the rewritten command and environment.
Json measurement_of(const PreparedContextSaverCommand& prepared) {
    return Json{{"stats_db_path", prepared.stats_db_path.native()},
                {"gain_before", json::write(prepared.gain_before)}};
}

// Reverses measurement_of. A measurement with a missing key or a wrong type yields none, and
// finish then reports nothing.
std::optional<PreparedContextSaverCommand>
prepared_from(const shell_sessions::PreparedShellCommand& command) {
    const Json& measurement = command.measurement;
    if (!measurement.is_object() || !measurement.contains("gain_before") ||
        !measurement.contains("stats_db_path") || !measurement["stats_db_path"].is_string()) {
        return std::nullopt;
    }
    auto gain_before = json::read<GainExportSummary>(measurement["gain_before"]);
    if (!gain_before) {
        return std::nullopt;
    }
    return PreparedContextSaverCommand{
        .command = command.rewritten_command,
        .env = command.environment,
        .stats_db_path = measurement["stats_db_path"].get<std::string>(),
        .gain_before = std::move(*gain_before),
    };
}

} // namespace

void connect_shell_tool(shell_sessions::ShellCommandRewriter& rewriter,
                        std::shared_ptr<ContextSaverManager> manager) {
    rewriter.prepare = [manager](const std::string& command,
                                 const std::optional<std::string>& stats_session_id)
        -> Result<std::optional<shell_sessions::PreparedShellCommand>> {
        auto prepared = rewrite_shell_command(*manager, command, stats_session_id);
        // No rewrite is a successful result with an empty value, not an error.
        if (!prepared) {
            return std::nullopt;
        }
        // The write grant covers the database's folder, not just the file, because a write-ahead
        // log lies beside the database as a file of its own.
        return shell_sessions::PreparedShellCommand{
            .rewritten_command = prepared->command,
            .environment = prepared->env,
            .measurement = measurement_of(*prepared),
            .grants = {{storage::binary_path(manager->dir()), platform::sandbox::Access::Read},
                       {prepared->stats_db_path.parent_path(),
                        platform::sandbox::Access::ReadWrite}},
        };
    };
    rewriter.finish = [manager](const shell_sessions::PreparedShellCommand& command)
        -> std::optional<Json> {
        auto prepared = prepared_from(command);
        if (!prepared) {
            return std::nullopt;
        }
        return json::write(manager->finish_bash_command(*prepared));
    };
}

} // namespace tarn::context_saver
