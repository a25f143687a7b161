/*
 * Lays out the Context Saver's folder and reads, writes and inspects what is in it. The path
 * functions touch no files; the record functions build on them, reading whole files and replacing
 * them atomically. The totals refresh uses the rest together: it lists the history databases,
 * stamps each one, compares the stamps with those in the counted histories, and stores new counts
 * and totals. Nothing here takes a lock, so callers that read and then write must order those
 * steps themselves.
 */
#include "context_saver/storage.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "platform/crypto/sha256.hpp"
#include "platform/fs/atomic_write.hpp"
#include "platform/fs/beneath.hpp"
#include "platform/fs/read_file.hpp"
#include "platform/shell/platform_paths.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::context_saver::storage {

// The home folder is looked up on each call and nothing is created here. The temporary folder
// stands in when no home is known, so the Context Saver still has a place to work, though what is
// kept there may not last.
std::filesystem::path get_context_saver_dir() {
    const auto home = platform::shell::user_home_dir();
    const std::filesystem::path base = home ? *home : std::filesystem::temp_directory_path();
    return base / ".vesktarn" / "context-saver";
}

std::filesystem::path binary_path(const std::filesystem::path& dir) {
    return dir / "rtk";
}

std::filesystem::path metadata_path(const std::filesystem::path& dir) {
    return dir / "metadata.json";
}

std::filesystem::path totals_path(const std::filesystem::path& dir) {
    return dir / "totals.json";
}

// Holds the count and stamp of each history, from which the sums in "totals.json" are made. Losing
// it costs only a fresh reading of the histories.
std::filesystem::path counted_histories_path(const std::filesystem::path& dir) {
    return dir / "totals-counted.json";
}

std::filesystem::path
get_context_saver_stats_db_path(const std::filesystem::path& dir,
                                const std::optional<std::string>& session_id) {
    const auto histories = dir / "histories";
    // Trimming serves only the blank test. The hash covers the id as given, so "a" and " a" get
    // two databases, while "   " and no id at all share "adhoc.db". Hashing also keeps characters
    // such as "/" in an id out of the file name.
    if (session_id && !platform::text::trim_unicode_whitespace(*session_id).empty()) {
        return histories / fmt::format("chat-{}.db", platform::crypto::sha256_hex(*session_id));
    }
    return histories / "adhoc.db";
}

// A missing file is an error here, not zero totals; the caller decides what the absence means. The
// two messages keep an unreadable file apart from one whose text does not parse.
Result<ContextSaverAggregateStats>
read_context_saver_totals_file(const std::filesystem::path& dir) {
    auto text = platform::fs::read_file(totals_path(dir));
    if (!text) {
        return fail(fmt::format("Failed to read Context Saver totals: {}", text.error()));
    }
    auto totals = read_record<ContextSaverAggregateStats>(*text);
    if (!totals) {
        return fail(fmt::format("Failed to parse Context Saver totals: {}", totals.error()));
    }
    return totals;
}

Status write_context_saver_totals_file(const std::filesystem::path& dir,
                                       const ContextSaverAggregateStats& totals) {
    std::error_code error;
    // The folder may not exist before the first write. An existing folder is not an error, so this
    // is repeated on each write.
    std::filesystem::create_directories(dir, error);
    if (error) {
        return fail(fmt::format("Failed to prepare Context Saver totals: {}", error.message()));
    }
    auto written = platform::fs::write_file_atomic(totals_path(dir), write_pretty_record(totals));
    if (!written) {
        return fail(fmt::format("Failed to write Context Saver totals: {}", written.error()));
    }
    return {};
}

// Missing, unreadable and malformed files all answer none, without a log line. That is enough
// because the content can be rebuilt: with none, a refresh asks the program about each history
// again.
std::optional<CountedHistories> read_counted_histories(const std::filesystem::path& dir) {
    auto text = platform::fs::read_file(counted_histories_path(dir));
    if (!text) {
        return std::nullopt;
    }
    auto counted = read_record<CountedHistories>(*text);
    if (!counted) {
        return std::nullopt;
    }
    return std::move(*counted);
}

// Unlike the totals write, this does not create the folder, so `dir` must exist already. Its error
// text is the same as that of the totals write, so the message alone does not tell which of the
// two files failed.
Status write_counted_histories(const std::filesystem::path& dir, const CountedHistories& counted) {
    auto written =
        platform::fs::write_file_atomic(counted_histories_path(dir), json::write(counted).dump());
    if (!written) {
        return fail(fmt::format("Failed to write Context Saver totals: {}", written.error()));
    }
    return {};
}

// Two equal stamps are taken to mean an unchanged history, so the program need not read it again.
// A file that cannot be examined leaves its fields at their defaults, which makes a missing log a
// state of its own that can be compared like the others.
HistoryStamp history_stamp(const std::filesystem::path& path) {
    HistoryStamp stamp;
    struct stat info {};
    // lstat does not follow links: for a symbolic link the size and time are those of the link,
    // not of its target.
    if (::lstat(path.c_str(), &info) == 0) {
        stamp.size = static_cast<std::uint64_t>(info.st_size);
        // Seconds and nanoseconds become one number: 5 s and 7 ns give 5000000007. The LL suffix
        // keeps the product in 64 bits.
        stamp.modified_ns = info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec;
    }
    // In write-ahead mode SQLite appends new commits to "<database>-wal" and may leave the main
    // file untouched until a checkpoint. A stamp of the main file alone would miss those commits.
    // The suffix is added to the whole name: "adhoc.db" gives "adhoc.db-wal".
    const auto log = std::filesystem::path(path.native() + "-wal");
    if (::lstat(log.c_str(), &info) == 0) {
        stamp.log_size = static_cast<std::uint64_t>(info.st_size);
        stamp.log_modified_ns = info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec;
    }
    return stamp;
}

// Cleaning is best effort: a folder that cannot be opened or listed ends the work quietly, and
// nothing is reported. It must not run during an install, whose download and extraction folder
// have the very names removed here.
void remove_leftovers(const std::filesystem::path& dir) {
    platform::fs::remove_stale_temporaries_in(dir);
    auto folder = platform::fs::open_root(dir);
    if (!folder) {
        return;
    }
    std::error_code error;
    // A failed open or increment sets `error`, which ends the loop; entries not yet reached stay
    // where they are.
    for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        // "download-" is a prefix, so "download-1" matches, while "extract" must be the whole
        // name: "extracted" is kept.
        if (name.starts_with("download-") || name == "extract") {
            // The entry is named relative to the opened folder, not by its full path, so the
            // removal stays tied to the folder opened above even if the path comes to mean another
            // one.
            platform::fs::remove_tree_at(folder->get(), name);
        }
    }
}

Result<std::vector<std::filesystem::path>>
collect_context_saver_history_paths(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> paths;
    std::error_code error;
    // Only a definite "not found" leaves the file out. A link, even a dangling one, and a file
    // whose status cannot be read are both listed, so the trouble shows up when the history is
    // read instead of being passed over here.
    if (std::filesystem::symlink_status(dir / "history.db", error).type() !=
        std::filesystem::file_type::not_found) {
        paths.push_back(dir / "history.db");
    }
    const auto histories = dir / "histories";
    // Without "histories" there is nothing more to list, which is not an error. If its status
    // cannot be read, the code goes on and the iterator below reports the failure.
    if (std::filesystem::symlink_status(histories, error).type() ==
        std::filesystem::file_type::not_found) {
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    std::filesystem::directory_iterator entries(histories, error);
    if (error) {
        return fail(fmt::format("Failed to read Context Saver history: {}", error.message()));
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops the same way
    // after a failure as after the last entry. The check of `error` after the loop tells the two
    // apart.
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        // A separate error code keeps trouble with one entry from looking like a failure of the
        // listing: that entry is skipped and the rest are still seen.
        std::error_code kind_error;
        const bool regular =
            entries->symlink_status(kind_error).type() == std::filesystem::file_type::regular;
        // The extension starts at the last dot, so "adhoc.db" is taken and its companion
        // "adhoc.db-wal", with the extension ".db-wal", is not. Links and folders named "*.db"
        // fail the regular-file test.
        if (!kind_error && regular && entries->path().extension() == ".db") {
            paths.push_back(entries->path());
        }
    }
    if (error) {
        return fail(fmt::format("Failed to inspect Context Saver history: {}", error.message()));
    }
    // Directory order is unspecified; sorting gives callers the same order on each call.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The division is done in double, since an integer division would cut 30 / 120 to 0; here it gives
// 25.0. The zero test avoids a division by zero when nothing has been counted yet.
double savings_percent(std::uint64_t saved, std::uint64_t input) {
    return input == 0 ? 0.0 : static_cast<double>(saved) / static_cast<double>(input) * 100.0;
}

} // namespace tarn::context_saver::storage
