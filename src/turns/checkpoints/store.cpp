/*
 * Keeps the index of a turn's captured files on disk as one whole file plus a log of entries added
 * since, and holds the latest index in memory to spare repeated parsing. A read tries the
 * remembered copy first, then parses the whole file and plays the log over it. An append needs the
 * StoredIndex of an earlier read, because its log_bytes says where the new lines go, so another
 * append between the two would leave that offset out of date. Both writers drop the remembered
 * copy before they touch the disk. The mutex guards that copy and not the files.
 */
#include "turns/checkpoints/store.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "platform/fs/append_synced.hpp"
#include "platform/fs/atomic_write.hpp"
#include "platform/fs/read_file.hpp"
#include "platform/json/strict_parse.hpp"
#include "platform/try.hpp"

namespace tarn::turns::checkpoints {

namespace fs = std::filesystem;

namespace {

constexpr const char* kIndexFile = "index.json";
constexpr const char* kLogFile = "index.log";

// Gives nothing alike for a failed read, a missing file and malformed content, so a caller can't
// tell these apart.
std::optional<CheckpointIndex> read_whole_index(const fs::path& turn_directory) {
    auto text = platform::fs::read_file_if_exists(turn_directory / kIndexFile);
    if (!text || !*text) {
        return std::nullopt;
    }
    auto parsed = json::parse_strict(**text);
    if (!parsed) {
        return std::nullopt;
    }
    auto index = json::read<CheckpointIndex>(*parsed);
    // The index is an object; the record reader's positional form does not apply here.
    if (!index || !parsed->is_object()) {
        return std::nullopt;
    }
    return std::move(*index);
}

// Adds the log's entries to `stored`, stopping at the first line cut short or unreadable.
void read_log(const fs::path& turn_directory, StoredIndex& stored) {
    auto text = platform::fs::read_file_if_exists(turn_directory / kLogFile);
    if (!text || !*text) {
        return;
    }
    // The first entry for a path wins, also among the log's own lines: with a in index.json and a,
    // b, b in the log, the result is a, b.
    std::unordered_set<std::string> known;
    for (const auto& entry : stored.index.entries) {
        known.insert(entry.path);
    }
    const std::string_view log = **text;
    std::size_t start = 0;
    // Only text ended by a line break is visited, so a last line cut short is neither parsed nor
    // counted in log_bytes.
    for (std::size_t end = log.find('\n'); end != std::string_view::npos;
         start = end + 1, end = log.find('\n', start)) {
        auto parsed = json::parse_strict(log.substr(start, end - start));
        if (!parsed || !parsed->is_object()) {
            return;
        }
        auto entry = json::read<CheckpointEntry>(*parsed);
        if (!entry) {
            return;
        }
        // Moves on for a repeated path too, since its line is readable. With lines of 10 and 12
        // bytes, line breaks included, it becomes 10 and then 22; if the third line is unreadable
        // it stays 22, and the next append starts there.
        stored.log_bytes = end + 1;
        if (known.insert(entry->path).second) {
            stored.index.entries.push_back(std::move(*entry));
        }
    }
}

// What a file was when its text was read; equal stamps mean the same bytes.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified_ns = 0;
    // Tells of a rewrite that kept the size and had its modification time set back.
    std::int64_t changed_ns = 0;
    bool operator==(const FileStamp&) const = default;
};

// Any failure of stat gives no stamp. Two absent stamps compare equal, which is how a turn that
// has no log yet still matches its remembered copy.
std::optional<FileStamp> stamp_of(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    const auto ns = [](const timespec& time) {
        // Widened before multiplying, so the product is computed in 64 bits whatever the width of
        // time_t; 2 s and 5 ns become 2'000'000'005.
        return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
    };
    return FileStamp{info.st_dev, info.st_ino, info.st_size, ns(info.st_mtim), ns(info.st_ctim)};
}

// The index last read or appended to, so that a turn's next call, one file each, reads none of
// it again while its files are as they were left.
struct RememberedIndex {
    fs::path turn_directory;
    std::optional<FileStamp> whole;
    std::optional<FileStamp> log;
    StoredIndex stored;
};

std::mutex remembered_mutex;
// A single slot: remembering one turn pushes out the one before. Touched only with
// remembered_mutex held.
std::optional<RememberedIndex> remembered;

// Has to run after the write it records, since stamps taken before an append would not match the
// file it leaves.
void remember(const fs::path& turn_directory, const StoredIndex& stored) {
    const std::lock_guard lock(remembered_mutex);
    remembered = RememberedIndex{turn_directory, stamp_of(turn_directory / kIndexFile),
                                 stamp_of(turn_directory / kLogFile), stored};
}

void forget(const fs::path& turn_directory) {
    const std::lock_guard lock(remembered_mutex);
    // Another turn's copy stays, as a write to this folder says nothing about it.
    if (remembered && remembered->turn_directory == turn_directory) {
        remembered.reset();
    }
}

std::optional<StoredIndex> remembered_index(const fs::path& turn_directory) {
    const auto whole = stamp_of(turn_directory / kIndexFile);
    const auto log = stamp_of(turn_directory / kLogFile);
    const std::lock_guard lock(remembered_mutex);
    // index.json must exist now; without that test, two absent stamps would count as a match and
    // bring back an index whose file is gone.
    if (!remembered || remembered->turn_directory != turn_directory || !whole ||
        remembered->whole != whole || remembered->log != log) {
        return std::nullopt;
    }
    return remembered->stored;
}

// Dumping throws on text that is not valid UTF-8, which a file name may hold; callers get a
// failure instead of an exception.
Result<std::string> encoded(const Json& value, std::string_view what) {
    try {
        return value.dump();
    } catch (const Json::exception& error) {
        return fail(fmt::format("Failed to encode checkpoint {}: {}", what, error.what()));
    }
}

// The ranges are spelled out so that the answer doesn't depend on the locale, as it would with
// std::isalnum.
bool is_kept(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

} // namespace

// Other characters are dropped, not replaced: "../a b" becomes "ab", while ".." leaves nothing and
// fails.
Result<std::string> sanitize_id_component(std::string_view id) {
    std::string kept;
    std::copy_if(id.begin(), id.end(), std::back_inserter(kept), is_kept);
    if (kept.empty()) {
        return fail("invalid checkpoint id");
    }
    return kept;
}

Result<fs::path> turn_dir(const platform::shell::AppPaths& paths, std::string_view conversation_id,
                          std::string_view turn_id) {
    auto base = paths.app_config_dir();
    if (!base) {
        base = paths.app_data_dir();
    }
    if (!base) {
        return fail("Failed to resolve checkpoint directory: no home directory is known");
    }
    // Both ids are reduced to plain names before joining, because joining an absolute path with
    // "/" would discard the base.
    TARN_TRY(conversation, sanitize_id_component(conversation_id));
    TARN_TRY(turn, sanitize_id_component(turn_id));
    return *base / "turn-checkpoints" / conversation / turn;
}

StoredIndex read_stored_index(const fs::path& turn_directory) {
    if (auto known = remembered_index(turn_directory)) {
        return std::move(*known);
    }
    StoredIndex stored;
    auto whole = read_whole_index(turn_directory);
    // Returns with whole_read still false and remembers nothing, so the next call looks at the
    // disk again.
    if (!whole) {
        return stored;
    }
    stored.index = std::move(*whole);
    stored.whole_read = true;
    read_log(turn_directory, stored);
    remember(turn_directory, stored);
    return stored;
}

CheckpointIndex read_index(const fs::path& turn_directory) {
    return read_stored_index(turn_directory).index;
}

Status write_index(const fs::path& turn_directory, const CheckpointIndex& index) {
    // Dropped first, so that a write that fails at any point leaves no copy in memory to be taken
    // for the stored index.
    forget(turn_directory);
    TARN_TRY(text, encoded(json::write(index), "index"));
    if (auto written = platform::fs::write_file_atomic(turn_directory / kIndexFile, text);
        !written) {
        return fail(fmt::format("Failed to write checkpoint index: {}", written.error()));
    }
    // The log goes only once the new index is in place. If this step fails or never runs, the
    // paths left in both are skipped on reading; the reverse order could lose the log's entries.
    // This rests on `index` already holding the log's paths.
    std::error_code error;
    fs::remove(turn_directory / kLogFile, error);
    return {};
}

Status append_index_entries(const fs::path& turn_directory, const StoredIndex& stored,
                            const std::vector<CheckpointEntry>& added) {
    // Every entry is encoded before the log is touched, so one that can't be encoded leaves the
    // file as it was.
    std::string lines;
    for (const auto& entry : added) {
        TARN_TRY(line, encoded(json::write(entry), "index"));
        lines += line;
        lines += '\n';
    }
    forget(turn_directory);
    if (auto written =
            platform::fs::append_synced(turn_directory / kLogFile, stored.log_bytes, lines);
        !written) {
        return fail(fmt::format("Failed to write checkpoint index: {}", written.error()));
    }
    // Works out the new state without reading the log back: 22 stored bytes and 15 added give 37.
    // `added` should hold only paths new to the index, because nothing here filters repeats.
    StoredIndex now = stored;
    now.index.entries.insert(now.index.entries.end(), added.begin(), added.end());
    now.log_bytes += lines.size();
    remember(turn_directory, now);
    return {};
}

void prune_old_turns(const fs::path& conversation_directory) {
    struct Turn {
        fs::path path;
        fs::file_time_type modified;
    };
    std::vector<Turn> turns;
    std::error_code error;
    for (fs::directory_iterator it(conversation_directory, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code entry_error;
        // Plain files are passed over, and a folder whose time can't be read is neither counted
        // nor removed.
        if (!it->is_directory(entry_error) || entry_error) {
            continue;
        }
        const auto modified = fs::last_write_time(it->path(), entry_error);
        if (!entry_error) {
            turns.push_back({it->path(), modified});
        }
    }
    // A listing that broke off removes nothing. The size check also keeps the subtraction below
    // from wrapping.
    if (error || turns.size() <= kTurnsKeptPerConversation) {
        return;
    }
    std::stable_sort(turns.begin(), turns.end(),
                     [](const Turn& a, const Turn& b) { return a.modified < b.modified; });
    // Sorted oldest first, so 23 turns give an excess of 3 and indexes 0 to 2 go. A folder that
    // can't be removed doesn't stop the others.
    const std::size_t excess = turns.size() - kTurnsKeptPerConversation;
    for (std::size_t i = 0; i < excess; ++i) {
        std::error_code ignored;
        fs::remove_all(turns[i].path, ignored);
    }
}

} // namespace tarn::turns::checkpoints
