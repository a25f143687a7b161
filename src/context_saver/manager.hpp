#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "context_saver/http.hpp"
#include "context_saver/program.hpp"
#include "context_saver/records.hpp"
#include "context_saver/rewrite.hpp"
#include "platform/result.hpp"

namespace tarn::context_saver {

// Where the manager keeps its files, how long one HTTP exchange and one run of the program may
// take.
struct ContextSaverSettings {
    std::filesystem::path dir;
    std::chrono::milliseconds request_timeout = http::kRequestTimeout;
    std::chrono::milliseconds program_time_limit = program::kRunTimeLimit;
};

// A command rewritten through the program, with what its run needs.
struct PreparedContextSaverCommand {
    std::string command;
    rewrite::EnvVars env;
    std::filesystem::path stats_db_path;
    GainExportSummary gain_before;
};

// Plain ls commands whose output the program's ls handling needs the system ls for, per installed
// version: the override command, or none when it needs none.
struct ContextSaverLsCompatibilityCache {
    std::string version;
    std::map<std::string, std::optional<std::string>> overrides;
};

// The Context Saver's shared service: status, install, savings totals and the rewrite of shell
// commands. Its operations block; callers on the async runtime run them on the blocking pool.
class ContextSaverManager {
public:
    explicit ContextSaverManager(ContextSaverSettings settings);

    const std::filesystem::path& dir() const { return settings_.dir; }

    // Never fails; with `refresh_latest` the latest release is looked up and a failure of the
    // lookup becomes the status's "error".
    ContextSaverStatus get_status(bool refresh_latest);

    // Installs the latest release when it is not the one in place, reporting progress.
    Result<ContextSaverStatus> install_or_update(const http::ProgressSink& progress);

    // Before a shell command runs: the command rewritten through the program, none when the
    // program is not installed or has no rewrite for it, or an error text (the caller then runs
    // the command unchanged).
    Result<std::optional<PreparedContextSaverCommand>>
    prepare_shell_command(const std::string& command,
                          const std::optional<std::string>& stats_session_id);

    // After the rewritten command ran: its savings, added to the totals when there are any.
    ContextSaverCommandStats finish_bash_command(const PreparedContextSaverCommand& prepared);

    // The totals from "totals.json", rebuilt from the history databases when it is unreadable.
    Result<ContextSaverAggregateStats> load_or_rebuild_aggregate_stats();

private:
    std::filesystem::path binary() const;
    program::Program installed_program() const;
    Result<ContextSaverAggregateStats> rebuild_context_saver_totals_locked();
    void add_to_aggregate_stats(const ContextSaverCommandStats& stats);
    Result<std::optional<std::string>>
    resolve_ls_compatibility_override(const std::string& command);
    Result<ContextSaverStatus> install_latest(const http::ProgressSink& progress);

    ContextSaverSettings settings_;
    // Taken before the stats lock when both are held.
    std::mutex ls_compatibility_lock_;
    ContextSaverLsCompatibilityCache ls_compatibility_;
    std::mutex stats_lock_;
    // One install at a time.
    std::mutex install_lock_;
};

} // namespace tarn::context_saver
