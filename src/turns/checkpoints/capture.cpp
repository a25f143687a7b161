/*
 * Copies files into a turn's checkpoint folder before the turn changes them and lists each path in
 * the turn's index. A call checks the paths against the workspace, reads the stored index,
 * captures the paths it doesn't list yet, saves the new entries and then prunes old turns. Copies
 * are written before the entries that name them, so the index doesn't point at a copy still to be
 * made.
 */
#include "turns/checkpoints/capture.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "platform/fs/atomic_write.hpp"
#include "platform/fs/beneath.hpp"
#include "platform/try.hpp"
#include "turns/checkpoints/store.hpp"
#include "turns/checkpoints/workspace_guard.hpp"

namespace tarn::turns::checkpoints {

namespace fs = std::filesystem;
using platform::fs::UniqueFd;

namespace {

// Compares the text exactly as passed; two spellings of one path count as two paths.
bool lists_path(const std::vector<CheckpointEntry>& entries, const std::string& path) {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const CheckpointEntry& entry) { return entry.path == path; });
}

// Stops at the first path that can't be resolved inside the root. The resolved places aren't kept:
// each path is guarded again when it is opened.
Status check_all_inside(const std::vector<std::string>& paths, const std::string& root) {
    for (const auto& path : paths) {
        if (auto inside = guard_path(path, root, true); !inside) {
            return fail(fmt::format("Failed to snapshot {}: {}", path, inside.error()));
        }
    }
    return {};
}

// The file `path` names, opened beneath its guarded root; none when nothing is there.
Result<std::optional<UniqueFd>> open_captured(const std::string& path,
                                              const std::optional<std::string>& workspace_root) {
    auto guarded = guard_path(path, workspace_root, true);
    if (!guarded) {
        if (workspace_root) {
            return fail(fmt::format("Failed to snapshot {}: {}", path, guarded.error()));
        }
        return std::optional<UniqueFd>(); // an unresolvable path names nothing to keep
    }
    // `O_NONBLOCK` keeps the open from waiting for a writer when the path names a FIFO.
    auto file = platform::fs::open_beneath(guarded->root, guarded->relative, O_RDONLY | O_NONBLOCK);
    if (file) {
        return std::optional(std::move(*file));
    }
    // A missing file, or a parent that is no folder, is a valid state to record and not a failure.
    if (file.error() == std::errc::no_such_file_or_directory ||
        file.error() == std::errc::not_a_directory) {
        return std::optional<UniqueFd>();
    }
    return fail(fmt::format("Failed to snapshot {}: {}", path, file.error().message()));
}

Result<std::string> read_all(int fd, const std::string& path) {
    std::string content;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0) {
            return content;
        }
        if (got < 0) {
            // A signal interrupted the read before any data came, so it is tried again.
            if (errno == EINTR) {
                continue;
            }
            return fail(fmt::format("Failed to snapshot {}: {}", path, std::strerror(errno)));
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
}

// Captures one path as entry number `position`, reading exactly the file that was checked.
Result<CheckpointEntry> capture(const std::string& path,
                                const std::optional<std::string>& workspace_root,
                                const fs::path& blobs, std::size_t position) {
    CheckpointEntry entry;
    entry.path = path;
    entry.workspace_root = workspace_root;
    TARN_TRY(file, open_captured(path, workspace_root));
    // The entry keeps `existed` false and has no blob, which makes a restore remove whatever the
    // turn creates at this path.
    if (!file) {
        return entry;
    }
    entry.existed = true;
    struct stat info {};
    if (::fstat(file->get(), &info) != 0 ||
        static_cast<std::uintmax_t>(info.st_size) > kMaxBlobBytes) {
        entry.skipped_too_large = true;
        return entry;
    }
    // A folder is reported as "Is a directory", other kinds such as a FIFO or device as "Invalid
    // argument".
    if (!S_ISREG(info.st_mode)) {
        return fail(fmt::format("Failed to snapshot {}: {}", path,
                                std::strerror(S_ISDIR(info.st_mode) ? EISDIR : EINVAL)));
    }
    TARN_TRY(content, read_all(file->get(), path));
    // The number is the entry's place in the index, so names don't collide within a turn. Entries
    // without a copy leave gaps: a file, a missing path and a file give 0.blob, no copy and
    // 2.blob.
    const std::string blob = fmt::format("{}.blob", position);
    auto folder = platform::fs::open_root(blobs);
    if (!folder) {
        return fail(fmt::format("Failed to snapshot {}: {}", path, folder.error().message()));
    }
    // The copy keeps the file's permission bits, which a restore puts back.
    if (auto written =
            platform::fs::write_file_atomic_at(folder->get(), blob, content, info.st_mode & 07777);
        !written) {
        return fail(fmt::format("Failed to snapshot {}: {}", path, written.error()));
    }
    entry.blob = blob;
    return entry;
}

} // namespace

Result<std::uint64_t> capture_turn_files(const fs::path& turn_directory,
                                         const std::vector<std::string>& paths,
                                         const std::optional<std::string>& workspace_root) {
    // Runs before the folder is created, so a refused call leaves nothing on disk.
    if (workspace_root) {
        TARN_CHECK(check_all_inside(paths, *workspace_root));
    }
    const fs::path blobs = turn_directory / "blobs";
    std::error_code error;
    fs::create_directories(blobs, error);
    if (error) {
        return fail(fmt::format("Failed to create checkpoint directory: {}", error.message()));
    }
    StoredIndex stored = read_stored_index(turn_directory);
    CheckpointIndex& index = stored.index;
    std::vector<CheckpointEntry> added;
    for (const auto& path : paths) {
        // The first capture wins: a later one could hold what the turn itself wrote. Checking
        // `added` too covers a path repeated within one call.
        if (lists_path(index.entries, path) || lists_path(added, path)) {
            continue;
        }
        // The position counts stored and new entries: with 3 stored and 2 added, the next copy is
        // 5.blob. A failure returns before the index is saved, so this call's earlier copies stay
        // unlisted.
        TARN_TRY(entry, capture(path, workspace_root, blobs, index.entries.size() + added.size()));
        added.push_back(std::move(entry));
    }
    // A turn's first call writes the whole index; later ones append what they add.
    if (!stored.whole_read) {
        index.entries.insert(index.entries.end(), added.begin(), added.end());
        TARN_CHECK(write_index(turn_directory, index));
    } else {
        if (!added.empty()) {
            TARN_CHECK(append_index_entries(turn_directory, stored, added));
        }
        // Pruning goes by the folder's age: a call makes the turn the newest, as a rewrite did.
        std::error_code ignored;
        fs::last_write_time(turn_directory, fs::file_time_type::clock::now(), ignored);
    }
    // Comes after the folder's time is renewed, so this turn counts as recent when ages are
    // compared.
    prune_old_turns(turn_directory.parent_path());
    return added.size();
}

} // namespace tarn::turns::checkpoints
