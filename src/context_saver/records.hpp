#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/record.hpp"

namespace tarn::context_saver {

// "metadata.json": what the installer put in place.
struct InstalledContextSaverMetadata {
    std::string version;
    std::string asset_name;
    std::string installed_at;
};

// "totals.json" and the status's "stats": savings summed over every history database.
struct ContextSaverAggregateStats {
    std::uint64_t total_commands = 0;
    std::uint64_t total_input_tokens = 0;
    std::uint64_t total_output_tokens = 0;
    std::uint64_t total_saved_tokens = 0;
    double avg_savings_pct = 0;

    bool operator==(const ContextSaverAggregateStats&) const = default;
};

// The savings of one shell command: the growth of the program's counters during its run.
struct ContextSaverCommandStats {
    bool optimized = false;
    std::uint64_t optimized_commands = 0;
    std::uint64_t estimated_input_tokens = 0;
    std::uint64_t estimated_output_tokens = 0;
    std::uint64_t estimated_saved_tokens = 0;
    double avg_savings_pct = 0;
};

struct ContextSaverStatus {
    bool supported = false;
    bool installed = false;
    std::optional<std::string> installed_version = std::nullopt;
    std::optional<std::string> latest_version = std::nullopt;
    bool update_available = false;
    std::optional<ContextSaverAggregateStats> stats = std::nullopt;
    std::optional<std::string> error = std::nullopt;
};

// The payload of "context-saver:progress".
struct ContextSaverProgress {
    std::string stage;
    double progress = 0;
    std::string message;
};

// What the program prints for "gain --format json".
struct GainExportSummary {
    std::uint64_t total_commands = 0;
    std::uint64_t total_input = 0;
    std::uint64_t total_output = 0;
    std::uint64_t total_saved = 0;
    double avg_savings_pct = 0;

    bool operator==(const GainExportSummary&) const = default;
};

struct GainExportData {
    GainExportSummary summary;
};

// A history database's file and write-ahead log ("-wal") as they stood: sizes and modification
// times in nanoseconds, zeros for a missing file. Any write of the program changes it.
struct HistoryStamp {
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    std::uint64_t log_size = 0;
    std::int64_t log_modified_ns = 0;

    bool operator==(const HistoryStamp&) const = default;
};

// The program's counters for one history database, read when it stood as `stamp` or later.
struct CountedHistory {
    HistoryStamp stamp;
    GainExportSummary summary;

    bool operator==(const CountedHistory&) const = default;
};

// "totals-counted.json": what the totals hold of each history database, by its path relative to
// the Context Saver directory; the totals are their sum.
struct CountedHistories {
    std::map<std::string, CountedHistory> histories;

    bool operator==(const CountedHistories&) const = default;
};

// The latest-release record of the release listing.
struct GitHubReleaseAsset {
    std::string name;
    std::string browser_download_url;
    std::uint64_t size = 0;
};

struct GitHubReleaseResponse {
    std::string tag_name;
    std::vector<GitHubReleaseAsset> assets;
};

// Reads a record from JSON text: every declared key required, a key given twice or trailing
// text refused, unknown keys ignored. The error is the reader's message.
template <class T> Result<T> read_record(std::string_view text);

// Two-space indented JSON, keys in declared order, no final line feed.
template <class T> std::string write_pretty_record(const T& record) {
    return json::write(record).dump(2);
}

} // namespace tarn::context_saver

TARN_JSON_RECORD(tarn::context_saver::InstalledContextSaverMetadata, version, asset_name,
                 installed_at);
TARN_JSON_RECORD(tarn::context_saver::ContextSaverAggregateStats, total_commands,
                 total_input_tokens, total_output_tokens, total_saved_tokens, avg_savings_pct);
TARN_JSON_RECORD(tarn::context_saver::ContextSaverCommandStats, optimized, optimized_commands,
                 estimated_input_tokens, estimated_output_tokens, estimated_saved_tokens,
                 avg_savings_pct);
TARN_JSON_RECORD(tarn::context_saver::ContextSaverStatus, supported, installed, installed_version,
                 latest_version, update_available, stats, error);
TARN_JSON_RECORD(tarn::context_saver::ContextSaverProgress, stage, progress, message);
TARN_JSON_RECORD(tarn::context_saver::GainExportSummary, total_commands, total_input, total_output,
                 total_saved, avg_savings_pct);
TARN_JSON_RECORD(tarn::context_saver::GainExportData, summary);
TARN_JSON_RECORD(tarn::context_saver::HistoryStamp, size, modified_ns, log_size, log_modified_ns);
TARN_JSON_RECORD(tarn::context_saver::CountedHistory, stamp, summary);
TARN_JSON_RECORD(tarn::context_saver::CountedHistories, histories);
TARN_JSON_RECORD(tarn::context_saver::GitHubReleaseAsset, name, browser_download_url, size);
TARN_JSON_RECORD(tarn::context_saver::GitHubReleaseResponse, tag_name, assets);
