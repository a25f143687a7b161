/*
 * Reports status and wraps shell commands so that their savings can be measured.
 * prepare_shell_command rewrites a command and stores the counters read before it runs; the caller
 * runs it and hands the same object to finish_bash_command, which reads the counters again and
 * reports the growth. The cache of ls answers and the savings totals have separate locks, and the
 * cache lock is not held while the program runs.
 */
#include "context_saver/manager.hpp"

#include <system_error>

#include <fmt/format.h>

#include "context_saver/local.hpp"
#include "context_saver/program.hpp"
#include "context_saver/release.hpp"
#include "context_saver/storage.hpp"
#include "platform/log/logger.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::context_saver {

namespace {

constexpr std::string_view kLogTarget = "vesk_tarn_lib::context_saver";

// Tells a real total from an all-zero one, which get_status leaves out of the status.
bool has_counts(const ContextSaverAggregateStats& totals) {
    return totals.total_commands != 0 || totals.total_input_tokens != 0 ||
           totals.total_output_tokens != 0 || totals.total_saved_tokens != 0;
}

// Counters are unsigned, so a plain subtraction would wrap if they shrank: 10 then 12 gives 2,
// while 10 then 4 gives 0.
std::uint64_t growth(std::uint64_t before, std::uint64_t after) {
    return after > before ? after - before : 0;
}

} // namespace

ContextSaverManager::ContextSaverManager(ContextSaverSettings settings)
    : settings_(std::move(settings)) {
    storage::remove_leftovers(settings_.dir);
}

std::filesystem::path ContextSaverManager::binary() const {
    return storage::binary_path(settings_.dir);
}

bool ContextSaverManager::program_installed() const {
    std::error_code error;
    // Examines the path without following a link, the same test load_local_status uses, so both
    // agree on what counts as installed.
    return std::filesystem::exists(std::filesystem::symlink_status(binary(), error));
}

program::Program ContextSaverManager::installed_program() const {
    return {binary(), settings_.program_time_limit};
}

// Problems don't stop the status: totals that fail to load are left out, and a failed release
// lookup becomes the error text.
ContextSaverStatus ContextSaverManager::get_status(bool refresh_latest) {
    const auto local = local::load_local_status(settings_.dir);
    ContextSaverStatus status;
    if (auto totals = load_or_rebuild_aggregate_stats(); totals && has_counts(*totals)) {
        status.stats = *totals;
    }
    status.supported = true;
    status.installed = local.installed;
    if (local.metadata) {
        status.installed_version = local.metadata->version;
    }
    if (refresh_latest) {
        auto latest = release::resolve_latest_release_asset(settings_.request_timeout);
        if (!latest) {
            status.error = latest.error();
        } else {
            status.latest_version = latest->version;
            // Any difference counts, not just a higher number: installed 1.2.0 against latest
            // 1.1.0 also sets the flag.
            status.update_available = status.installed_version != latest->version;
        }
    }
    return status;
}

// Tries the ls override first and asks the program for a rewrite only when there is none. Both
// routes then share the qualification, the empty check and the reading of the counters.
Result<std::optional<PreparedContextSaverCommand>>
ContextSaverManager::prepare_shell_command(const std::string& command,
                                           const std::optional<std::string>& stats_session_id) {
    using Prepared = std::optional<PreparedContextSaverCommand>;
    if (!program_installed()) {
        return Prepared{};
    }
    const auto database = storage::get_context_saver_stats_db_path(settings_.dir, stats_session_id);
    std::error_code error;
    // The database's folder must exist before the program is pointed at it.
    std::filesystem::create_directories(database.parent_path(), error);
    if (error) {
        return fail(fmt::format("Failed to prepare Context Saver storage: {}", error.message()));
    }
    const std::string trimmed(platform::text::trim_unicode_whitespace(command));
    // The trimmed text is used for the ls check and as its cache key; the program's rewrite gets
    // the command as it was passed in.
    TARN_TRY(rewritten, resolve_ls_compatibility_override(trimmed));
    if (!rewritten) {
        auto exit = program::run_context_saver(installed_program(), {"rewrite", command}, database);
        if (!exit) {
            return fail(fmt::format("Failed to run Context Saver rewrite: {}", exit.error()));
        }
        // A run can end without an exit code, so this is checked before the code is read.
        if (!exit->exit_code) {
            return fail("Context Saver rewrite exited unexpectedly.");
        }
        // Exit code 1 means there is no rewrite and is not an error. Codes 0 and 3 both carry a
        // rewrite on standard output, and other codes are failures.
        if (*exit->exit_code == 1) {
            return Prepared{};
        }
        if (*exit->exit_code != 0 && *exit->exit_code != 3) {
            return fail(
                fmt::format("Context Saver rewrite failed with exit code {}.", *exit->exit_code));
        }
        rewritten = std::string(platform::text::trim_unicode_whitespace(
            platform::text::replace_invalid_utf8(exit->standard_output)));
    }
    rewrite::qualify_context_saver_rewrite(binary(), rewritten);
    if (platform::text::trim_unicode_whitespace(*rewritten).empty()) {
        return fail("Context Saver rewrite returned an empty command.");
    }
    // The baseline that finish_bash_command subtracts. It is read after the rewrite run, so
    // anything that run adds to the counters is not credited to the command.
    TARN_TRY(gain_before, program::query_gain_summary(installed_program(), database));
    return Prepared(PreparedContextSaverCommand{
        std::move(*rewritten), rewrite::helper_env_vars(database), database, gain_before});
}

// Returns a ready command when the system ls is needed, or none when the usual rewrite should go
// ahead. Answers are cached per command and installed version, because finding one out means
// running the program.
Result<std::optional<std::string>>
ContextSaverManager::resolve_ls_compatibility_override(const std::string& command) {
    using Override = std::optional<std::string>;
    const auto ls_program = rewrite::resolve_context_saver_ls_binary_path();
    // Called without an ls path, the builder serves as a test of whether the command is one it can
    // handle.
    if (!ls_program || !rewrite::build_context_saver_ls_exec_command(command, std::nullopt)) {
        return Override{};
    }
    const auto local = local::load_local_status(settings_.dir);
    const std::string version = local.metadata ? local.metadata->version : "unknown";
    {
        // This scope releases the lock before the program runs. Two threads may then miss on the
        // same command and both work out the answer, which insert_or_assign below accepts.
        std::lock_guard lock(ls_compatibility_lock_);
        if (ls_compatibility_.version == version) {
            if (auto found = ls_compatibility_.overrides.find(command);
                found != ls_compatibility_.overrides.end()) {
                // The stored value may itself be none, meaning that no override is needed, and
                // this still saves a run.
                return found->second;
            }
        }
    }
    TARN_TRY(needs_program, program::needs_context_saver_ls_binary_compat(installed_program(),
                                                                          *ls_program, command));
    Override result;
    if (needs_program) {
        result = rewrite::build_context_saver_ls_exec_command(command, *ls_program);
    }
    std::lock_guard lock(ls_compatibility_lock_);
    // Entries belong to one version. The first answer stored for 1.1 throws away those gathered
    // for 1.0.
    if (ls_compatibility_.version != version) {
        ls_compatibility_.version = version;
        ls_compatibility_.overrides.clear();
    }
    ls_compatibility_.overrides.insert_or_assign(command, result);
    return result;
}

// Returns stats without growth when the program is gone or its counters can't be read, so a
// finished command is not turned into an error.
ContextSaverCommandStats
ContextSaverManager::finish_bash_command(const PreparedContextSaverCommand& prepared) {
    ContextSaverCommandStats stats;
    if (!program_installed()) {
        return stats;
    }
    // Held from the stamp to the totals' write, so a later reading is never replaced by an
    // earlier one.
    std::lock_guard lock(stats_lock_);
    // Taken before the counters are read. If another command writes in between, the stored stamp
    // is older than the file, so the database is counted again later instead of the change being
    // missed.
    const auto stamp = storage::history_stamp(prepared.stats_db_path);
    auto after = program::query_gain_summary(installed_program(), prepared.stats_db_path);
    if (!after) {
        return stats;
    }
    const auto& before = prepared.gain_before;
    // Commands from several shells can share this database, so the growth may include work that
    // ran at the same time. Going from 10 to 12 commands reports 2.
    stats.optimized_commands = growth(before.total_commands, after->total_commands);
    stats.estimated_input_tokens = growth(before.total_input, after->total_input);
    stats.estimated_output_tokens = growth(before.total_output, after->total_output);
    stats.estimated_saved_tokens = growth(before.total_saved, after->total_saved);
    stats.optimized = stats.optimized_commands != 0 || stats.estimated_input_tokens != 0 ||
                      stats.estimated_output_tokens != 0 || stats.estimated_saved_tokens != 0;
    stats.avg_savings_pct =
        storage::savings_percent(stats.estimated_saved_tokens, stats.estimated_input_tokens);
    if (stats.optimized) {
        // Needs stats_lock_, held since before the stamp. A failure here is only logged, as the
        // command's own figures are already known.
        auto totals = refresh_totals_locked(FreshCount{prepared.stats_db_path, {stamp, *after}});
        if (!totals) {
            TARN_LOG_WARN(kLogTarget, "[context-saver] {}", totals.error());
        }
    }
    return stats;
}

} // namespace tarn::context_saver
