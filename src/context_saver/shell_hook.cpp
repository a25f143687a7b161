/*
 * Hands a shell command to the manager for rewriting and turns any failure into "no rewrite", so a
 * broken or missing program never stops the command itself from being run.
 */
#include "context_saver/shell_hook.hpp"

#include "platform/log/logger.hpp"

namespace tarn::context_saver {

namespace {

constexpr std::string_view kShellToolLogTarget = "vesk_tarn_lib::commands::shell_tools";

} // namespace

// Callers cannot tell a failure from a command that needs no change by the result alone, because
// both are an empty optional; only the log line sets them apart.
std::optional<PreparedContextSaverCommand>
rewrite_shell_command(ContextSaverManager& manager, const std::string& command,
                      const std::optional<std::string>& stats_session_id) {
    auto prepared = manager.prepare_shell_command(command, stats_session_id);
    if (!prepared) {
        TARN_LOG_WARN(kShellToolLogTarget, "[context-saver] {}", prepared.error());
        return std::nullopt;
    }
    // A successful answer may itself be none; it is passed on without a log line.
    return std::move(*prepared);
}

} // namespace tarn::context_saver
