#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/result.hpp"
#include "platform/sandbox/landlock.hpp"
#include "shell_sessions/wrap.hpp"

namespace tarn::shell_sessions {

// A command the Context Saver rewrote, with what it needs to measure the run afterwards.
struct PreparedShellCommand {
    std::string rewritten_command;
    EnvironmentPairs environment;
    // Handed back to `finish` unchanged.
    Json measurement;
    // What the rewritten command reaches beyond the agent's roots (its program, its statistics
    // folder), granted to a confined shell as well.
    std::vector<platform::sandbox::PathGrant> grants = {};
};

// Where the host shell tool asks the Context Saver to rewrite a command. Until the Context Saver
// is connected, `prepare` answers "no rewrite" and `finish` has nothing to report. Shared state.
struct ShellCommandRewriter {
    // Command and stats session id in; an error, nothing (run unchanged) or the rewrite out.
    std::function<Result<std::optional<PreparedShellCommand>>(
        const std::string& command, const std::optional<std::string>& stats_session_id)>
        prepare = [](const std::string&, const std::optional<std::string>&)
        -> Result<std::optional<PreparedShellCommand>> { return std::nullopt; };
    // The command's statistics (the Context Saver's command stats record) after the run.
    std::function<std::optional<Json>(const PreparedShellCommand&)> finish =
        [](const PreparedShellCommand&) -> std::optional<Json> { return std::nullopt; };
};

} // namespace tarn::shell_sessions
