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
    // Clears away what writes in the directory left when an earlier process was killed.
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

    // After the rewritten command ran: the growth of the counters of its history database
    // during the run. When they grew, the totals are brought up to date.
    ContextSaverCommandStats finish_bash_command(const PreparedContextSaverCommand& prepared);

    // The sums over the history databases. Each database is counted by its own counters, so
    // commands of several shells sharing one history are counted once each; a database whose
    // file changed since it was counted (a command whose end was never seen) is counted again.
    // Without the program, what "totals.json" holds, or zeros.
    Result<ContextSaverAggregateStats> load_or_rebuild_aggregate_stats();

private:
    // A history database's counters, just read.
    struct FreshCount {
        std::filesystem::path database;
        CountedHistory counted;
    };

    std::filesystem::path binary() const;
    bool program_installed() const;
    program::Program installed_program() const;
    // With the stats lock held: "totals.json" and "totals-counted.json" brought up to date.
    Result<ContextSaverAggregateStats>
    refresh_totals_locked(const std::optional<FreshCount>& fresh = std::nullopt);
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
