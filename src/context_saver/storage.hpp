#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "context_saver/records.hpp"
#include "platform/result.hpp"

// Where the Context Saver keeps the program, its metadata, the savings totals and the program's
// history databases. The path functions only compute paths.
namespace tarn::context_saver::storage {

// ".vesktarn/context-saver" in the home folder, or in the temporary folder without one.
std::filesystem::path get_context_saver_dir();

std::filesystem::path binary_path(const std::filesystem::path& dir);
std::filesystem::path metadata_path(const std::filesystem::path& dir);
std::filesystem::path totals_path(const std::filesystem::path& dir);
std::filesystem::path counted_histories_path(const std::filesystem::path& dir);

// "histories/chat-{sha256 of the untrimmed id}.db", or "histories/adhoc.db" without an id or
// with a blank one.
std::filesystem::path get_context_saver_stats_db_path(const std::filesystem::path& dir,
                                                      const std::optional<std::string>& session_id);

// Errors: "Failed to read Context Saver totals: {}", "Failed to parse Context Saver totals: {}".
Result<ContextSaverAggregateStats> read_context_saver_totals_file(const std::filesystem::path& dir);

// Replaced atomically. Errors: "Failed to prepare Context Saver totals: {}",
// "Failed to write Context Saver totals: {}".
Status write_context_saver_totals_file(const std::filesystem::path& dir,
                                       const ContextSaverAggregateStats& totals);

// What "totals-counted.json" holds; none when it is missing or unreadable.
std::optional<CountedHistories> read_counted_histories(const std::filesystem::path& dir);

// Replaced atomically. Error: "Failed to write Context Saver totals: {}".
Status write_counted_histories(const std::filesystem::path& dir, const CountedHistories& counted);

// How the history database at `path` and its write-ahead log stand now.
HistoryStamp history_stamp(const std::filesystem::path& path);

// Removes what writes cut short by the end of the process left in `dir`: temporary files beside
// its files, and an install's download and extraction folder. Only at start.
void remove_leftovers(const std::filesystem::path& dir);

// "history.db" when it exists, then the regular files "*.db" directly in "histories", sorted.
// Errors: "Failed to read Context Saver history: {}", "Failed to inspect Context Saver history:
// {}".
Result<std::vector<std::filesystem::path>>
collect_context_saver_history_paths(const std::filesystem::path& dir);

// saved ÷ input × 100, or 0 without input.
double savings_percent(std::uint64_t saved, std::uint64_t input);

} // namespace tarn::context_saver::storage
