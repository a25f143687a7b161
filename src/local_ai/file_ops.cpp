/*
 * Swaps a runtime file or folder for a new one, with a way back. The two public replace calls
 * share one routine and differ only in the copy step used when a rename fails. That routine moves
 * the old entry aside, places the new one, and then either restores the old entry or deletes it.
 * Failures come back as a Status with a readable message. The order matters: the backup must exist
 * before anything is written to the destination, and it is deleted last.
 */
#include "local_ai/file_ops.hpp"

#include <system_error>

#include <fmt/format.h>

#include "platform/random/uuid.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::local_ai {

namespace {

namespace fs = std::filesystem;

// Messages must be valid UTF-8, which a path on Linux need not be, so bad bytes are replaced for
// display only.
std::string shown(const fs::path& path) {
    return platform::text::replace_invalid_utf8(path.string());
}

// None when nothing is there to back up.
Result<std::optional<fs::path>> move_existing_to_backup(const fs::path& destination) {
    std::error_code error;
    if (!fs::exists(destination, error)) {
        return std::optional<fs::path>{};
    }
    // A bare relative name such as "runtime" has no parent part and is refused; so is a path
    // ending in "/", whose file name is empty.
    if (!destination.has_parent_path()) {
        return fail(fmt::format("{} has no parent directory", shown(destination)));
    }
    const std::string name = destination.filename().string();
    if (name.empty() || !platform::text::is_valid_utf8(name)) {
        return fail(fmt::format("{} has no file name", shown(destination)));
    }
    // The backup is a sibling, so the rename stays within one folder and copies no data:
    // "/a/llamacpp" becomes "/a/.llamacpp.backup-" plus a UUID. The fresh UUID keeps it apart from
    // a backup left by another run.
    const fs::path backup =
        destination.parent_path() / ("." + name + ".backup-" + platform::random::new_uuid_v4());
    fs::rename(destination, backup, error);
    if (error) {
        return fail(fmt::format("Failed to back up existing runtime {}: {}", shown(destination),
                                error.message()));
    }
    return std::optional<fs::path>(backup);
}

// Without a backup there was no earlier entry, so nothing is touched and whatever the failed
// placement left behind stays.
Status restore_backup(const fs::path& destination, const std::optional<fs::path>& backup) {
    if (!backup) {
        return {};
    }
    // A failed copy may have left a partial entry here, and a folder cannot be renamed onto one
    // that has contents.
    TARN_CHECK(remove_path_if_exists(destination));
    std::error_code error;
    fs::rename(*backup, destination, error);
    if (error) {
        return fail(fmt::format("Failed to restore previous runtime {}: {}", shown(destination),
                                error.message()));
    }
    return {};
}

Status copy_file_into_place(const fs::path& source, const fs::path& destination) {
    std::error_code error;
    fs::copy_file(source, destination, fs::copy_options::overwrite_existing, error);
    if (error) {
        return fail(fmt::format("Failed to copy runtime from {} to {}: {}", shown(source),
                                shown(destination), error.message()));
    }
    // A rename would leave no source behind, so the copy removes it as well. A failure here counts
    // as a failed placement, and the caller then restores the old entry.
    fs::remove(source, error);
    if (error) {
        return fail(fmt::format("Failed to remove temporary runtime {}: {}", shown(source),
                                error.message()));
    }
    return {};
}

Status copy_directory_into_place(const fs::path& source, const fs::path& destination) {
    TARN_CHECK(copy_directory_recursive(source, destination));
    std::error_code error;
    fs::remove_all(source, error);
    if (error) {
        return fail(fmt::format("Failed to remove temporary directory: {}", error.message()));
    }
    return {};
}

// `copy_into_place` must put `source` at `destination` and remove `source`, as the rename it
// stands in for would have done.
Status replace_with_backup(const fs::path& source, const fs::path& destination,
                           Status (*copy_into_place)(const fs::path&, const fs::path&)) {
    TARN_TRY(backup, move_existing_to_backup(destination));
    // The lambda gathers each way the placement can fail into one result, so that the restore
    // below is written once and no early return skips it.
    const auto placed = [&]() -> Status {
        std::error_code error;
        if (destination.has_parent_path()) {
            fs::create_directories(destination.parent_path(), error);
            if (error) {
                return fail(
                    fmt::format("Failed to create destination directory: {}", error.message()));
            }
        }
        // Any rename error leads to the copy, not just a crossing of file systems; if the cause
        // persists, the copy reports it.
        fs::rename(source, destination, error);
        // Across file systems the rename fails and a copy takes its place.
        return error ? copy_into_place(source, destination) : Status{};
    }();
    if (!placed) {
        if (auto restored = restore_backup(destination, backup); !restored) {
            return fail(fmt::format("{}; {}", placed.error(), restored.error()));
        }
        return placed;
    }
    // The old entry is given up only now that the new one is in place. With no backup there is
    // nothing to delete.
    return backup ? remove_path_if_exists(*backup) : Status{};
}

} // namespace

Status remove_path_if_exists(const fs::path& path) {
    std::error_code error;
    // symlink_status looks at the link itself, so a link to a folder is removed as a link and the
    // folder it points to keeps its contents. An entry that cannot be inspected is treated like an
    // absent one.
    const auto status = fs::symlink_status(path, error);
    if (error || !fs::exists(status)) {
        return {};
    }
    if (fs::is_directory(status)) {
        fs::remove_all(path, error);
    } else {
        fs::remove(path, error);
    }
    if (error) {
        return fail(fmt::format("Failed to remove {}: {}", shown(path), error.message()));
    }
    return {};
}

Status set_executable_if_unix(const fs::path& path) {
    std::error_code error;
    (void)fs::status(path, error);
    if (error) {
        return fail(fmt::format("Failed to inspect {}: {}", shown(path), error.message()));
    }
    // `replace` sets exactly these bits: read, write and execute for the owner, read and execute
    // for others. Earlier bits are dropped.
    fs::permissions(path, static_cast<fs::perms>(0755), fs::perm_options::replace, error);
    if (error) {
        return fail(
            fmt::format("Failed to set permissions on {}: {}", shown(path), error.message()));
    }
    return {};
}

// Merges into an existing destination: files of the same name are overwritten, others stay. The
// first error ends the copy and leaves what was copied so far, so cleaning up is the caller's
// task.
Status copy_directory_recursive(const fs::path& source, const fs::path& destination) {
    std::error_code error;
    fs::create_directories(destination, error);
    if (error) {
        return fail(fmt::format("Failed to create directory: {}", error.message()));
    }
    // An error on opening the folder or on stepping to the next entry ends the loop and is
    // reported after it.
    fs::recursive_directory_iterator walk(source, error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        // With source "/t/extract", the entry "/t/extract/lib/a.so" gives "lib/a.so", which is
        // then joined to the destination.
        const fs::path relative = walk->path().lexically_relative(source);
        if (relative.empty()) {
            return fail(fmt::format("Failed to resolve relative path: {}", shown(walk->path())));
        }
        const fs::path target = destination / relative;
        if (walk->is_directory(error) && !walk->is_symlink(error)) {
            fs::create_directories(target, error);
            if (error) {
                return fail(fmt::format("Failed to create directory: {}", error.message()));
            }
            continue;
        }
        fs::create_directories(target.parent_path(), error);
        if (error) {
            return fail(fmt::format("Failed to create directory: {}", error.message()));
        }
        fs::copy_file(walk->path(), target, fs::copy_options::overwrite_existing, error);
        if (error) {
            return fail(fmt::format("Failed to copy file: {}", error.message()));
        }
        // The mode is read from the source file and set on the copy, so executables stay
        // executable even where an overwritten file had other bits.
        const auto status = fs::status(walk->path(), error);
        if (error) {
            return fail(fmt::format("Failed to inspect copied file: {}", error.message()));
        }
        fs::permissions(target, status.permissions(), fs::perm_options::replace, error);
        if (error) {
            return fail(fmt::format("Failed to preserve file permissions: {}", error.message()));
        }
    }
    if (error) {
        return fail(fmt::format("Failed to walk directory: {}", error.message()));
    }
    return {};
}

Status replace_file_with_backup(const fs::path& source, const fs::path& destination) {
    return replace_with_backup(source, destination, copy_file_into_place);
}

Status replace_directory_with_backup(const fs::path& source, const fs::path& destination) {
    return replace_with_backup(source, destination, copy_directory_into_place);
}

} // namespace tarn::local_ai
