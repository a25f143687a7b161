/*
 * Keeps the savings totals in step with the history databases while asking the program about as
 * few of them as possible. A refresh lists the histories, reuses each stored count whose stamp
 * still matches, queries the program for the others and sums the result. The counted histories are
 * written first and the totals second, each only when changed. The whole refresh relies on
 * `stats_lock_`, which the caller of the locked half must already hold.
 */
#include "context_saver/manager.hpp"

#include "context_saver/storage.hpp"
#include "platform/log/logger.hpp"
#include "platform/try.hpp"

// The totals half of ContextSaverManager.
namespace tarn::context_saver {

namespace {

constexpr std::string_view kLogTarget = "vesk_tarn_lib::context_saver";

// Adds up the stored summaries without touching a file. Without histories the totals stay at their
// defaults and the percentage is 0.
ContextSaverAggregateStats sum_of(const CountedHistories& counted) {
    ContextSaverAggregateStats totals;
    for (const auto& [name, history] : counted.histories) {
        totals.total_commands += history.summary.total_commands;
        totals.total_input_tokens += history.summary.total_input;
        totals.total_output_tokens += history.summary.total_output;
        totals.total_saved_tokens += history.summary.total_saved;
    }
    // The percentage comes from the sums, not from the mean of each history's percentage, so large
    // histories weigh more. With 50 of 100 tokens saved in one and 0 of 900 in another it is 50 /
    // 1000, or 5, not 25.
    totals.avg_savings_pct =
        storage::savings_percent(totals.total_saved_tokens, totals.total_input_tokens);
    return totals;
}

} // namespace

// The lock spans reading, querying and writing, so two refreshes through this manager cannot
// overwrite each other's results. It is therefore held while the program runs.
Result<ContextSaverAggregateStats> ContextSaverManager::load_or_rebuild_aggregate_stats() {
    std::lock_guard stats(stats_lock_);
    return refresh_totals_locked();
}

// Must be called with `stats_lock_` held. `fresh` carries a count the caller has already made for
// one database, which spares a second query for it.
Result<ContextSaverAggregateStats>
ContextSaverManager::refresh_totals_locked(const std::optional<FreshCount>& fresh) {
    const auto& dir = settings_.dir;
    // A failure is not returned: it only means that there are no earlier totals to fall back on or
    // compare with.
    auto recorded = storage::read_context_saver_totals_file(dir);
    // Histories can only be read through the program. Without it the recorded totals are answered
    // as they stand, or zero totals if there are none, and no file is changed.
    if (!program_installed()) {
        return recorded ? *recorded : ContextSaverAggregateStats{};
    }
    const auto known = storage::read_counted_histories(dir);
    TARN_TRY(histories, storage::collect_context_saver_history_paths(dir));
    // Built anew instead of edited in place, so a history whose file is gone drops out of the
    // counts and of the totals.
    CountedHistories counted;
    for (const auto& history : histories) {
        // The key is the path relative to `dir`, for instance "histories/adhoc.db", so stored
        // counts still match if the whole folder is moved.
        const std::string name = history.lexically_relative(dir).string();
        // The paths are compared as written, without resolving them, so the caller must build its
        // path from the same `dir`. A fresh count for a database that was not listed is not used.
        if (fresh && fresh->database == history) {
            counted.histories.insert_or_assign(name, fresh->counted);
            continue;
        }
        // Stamped before the reading: a write in between makes the next look read it again.
        const auto stamp = storage::history_stamp(history);
        // An equal stamp covers both the database and its write-ahead log. A new history, or one
        // with either part changed, falls through to the query.
        if (known) {
            if (auto found = known->histories.find(name);
                found != known->histories.end() && found->second.stamp == stamp) {
                counted.histories.insert(*found);
                continue;
            }
        }
        auto summary = program::query_gain_summary(installed_program(), history);
        if (!summary) {
            TARN_LOG_WARN(kLogTarget, "[context-saver] skipping unreadable history {}: {}",
                          history.string(), summary.error());
            // The failed history is left out of `counted`, even if an older count was known. The
            // totals then lack its share, and the next refresh queries it again because no stamp
            // was stored.
            continue;
        }
        counted.histories.insert_or_assign(name, CountedHistory{stamp, *summary});
    }
    // With no earlier record, an empty result is not worth a file; otherwise any difference,
    // including a changed stamp alone, is stored.
    if (known ? *known != counted : !counted.histories.empty()) {
        // Stored before the totals, so a failure in between corrects itself: the next refresh sums
        // the stored counts, sees that the recorded totals differ and writes them.
        TARN_CHECK(storage::write_counted_histories(dir, counted));
    }
    const auto totals = sum_of(counted);
    // Missing or unreadable totals are also written again here, even when the sum is zero.
    if (!recorded || *recorded != totals) {
        TARN_CHECK(storage::write_context_saver_totals_file(dir, totals));
    }
    return totals;
}

} // namespace tarn::context_saver
