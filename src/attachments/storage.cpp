/*
 * Owns the layout on disk, which is one folder for each attachment id below the attachments root,
 * with the stored file inside. Paths for new files are built from the root downwards. A path
 * handed back for deletion is first checked component by component against the root, then removed
 * by walking folder descriptors, so the text check and the walk together keep a deletion beneath
 * the root. Cleanup at start goes through the same folders and drops the empty ones.
 */
#include "attachments/storage.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "attachments/naming.hpp"
#include "platform/fs/atomic_write.hpp"
#include "platform/try.hpp"

namespace tarn::attachments {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNotStoredCopy = "This path is not a stored attachment.";

// The components of `path` below `root`, or none when `path` is not absolute, holds "." or ".."
// components, or does not lie below `root`.
std::optional<std::vector<std::string>> components_below(const fs::path& root,
                                                         const fs::path& path) {
    if (!path.is_absolute()) {
        return std::nullopt;
    }
    auto element = path.begin();
    // Whole components are compared, not characters: with the root "/data/attachments", the path
    // "/data/attachments-old/a.txt" is refused although its text begins the same way.
    for (const auto& root_element : root) {
        if (element == path.end() || *element != root_element) {
            return std::nullopt;
        }
        ++element;
    }
    std::vector<std::string> below;
    for (; element != path.end(); ++element) {
        const std::string name = element->string();
        // A trailing "/" shows up as an empty last component and is refused too.
        if (name.empty() || name == "." || name == "..") {
            return std::nullopt;
        }
        below.push_back(name);
    }
    // The root itself is not a stored file. remove_beneath also relies on at least one component,
    // as it takes the last one.
    if (below.empty()) {
        return std::nullopt;
    }
    return below;
}

// Removes root/<below...> without following a symbolic link anywhere beneath `root`, so the
// removal can never act outside it. A missing file or folder on the way counts as removed.
Status remove_beneath(const fs::path& root, const std::vector<std::string>& below) {
    int dir = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // Opens every component but the last, each relative to the folder before it. For {"att_1",
    // "a.txt"} it opens att_1 once and leaves a.txt to unlinkat. O_NOFOLLOW with O_DIRECTORY makes
    // a symbolic link on the way fail to open.
    for (std::size_t i = 0; dir >= 0 && i + 1 < below.size(); ++i) {
        const int next =
            ::openat(dir, below[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // close may overwrite errno, which is still needed below to tell a missing folder from a
        // real failure.
        const int error = errno;
        ::close(dir);
        dir = next;
        errno = error;
    }
    if (dir < 0) {
        if (errno == ENOENT) {
            return {};
        }
        return fail(fmt::format("Could not remove file: {}", std::strerror(errno)));
    }
    // Without flags this does not remove folders, and a symbolic link as the last component is
    // removed itself, not its target. The attachment's folder stays behind, empty.
    const int removed = ::unlinkat(dir, below.back().c_str(), 0);
    const int error = errno;
    ::close(dir);
    if (removed != 0 && error != ENOENT) {
        return fail(fmt::format("Could not remove file: {}", std::strerror(error)));
    }
    return {};
}

} // namespace

Result<fs::path> attachments_root(const platform::shell::AppPaths& paths) {
    auto base = paths.app_data_dir();
    if (!base) {
        return fail(std::string(
            "Failed to prepare file storage: the application data folder cannot be determined"));
    }
    return *base / "attachments";
}

Result<fs::path> attachment_storage_path(const platform::shell::AppPaths& paths,
                                         std::string_view id, std::string_view name) {
    TARN_TRY(root, attachments_root(paths));
    // Joining with an absolute path would discard the root, so the id must be a plain name such as
    // new_attachment_id gives.
    const fs::path folder = root / std::string(id);
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        return fail(fmt::format("Failed to prepare file storage: {}", error.message()));
    }
    return folder / sanitize_storage_name(basename(name));
}

Status delete_stored_file(const platform::shell::AppPaths& paths, std::string_view storage_path) {
    TARN_TRY(root, attachments_root(paths));
    const auto below = components_below(root, fs::path(std::string(storage_path)));
    if (!below) {
        return fail(std::string(kNotStoredCopy));
    }
    return remove_beneath(root, *below);
}

void remove_unfinished_copies(const platform::shell::AppPaths& paths) {
    auto root = attachments_root(paths);
    if (!root) {
        return;
    }
    std::error_code error;
    // A root that does not exist yet sets the error, and the loop does not run.
    for (fs::directory_iterator it(*root, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        // symlink_status looks at the entry itself, so a link to a folder is skipped and its
        // target is left alone.
        if (it->symlink_status(ignored).type() != fs::file_type::directory) {
            continue;
        }
        platform::fs::remove_stale_temporaries_in(it->path());
        // Must come after the temporaries are gone, or a folder holding just those would stay. If
        // the check fails it answers false, and the folder is kept.
        if (fs::is_empty(it->path(), ignored)) {
            fs::remove(it->path(), ignored);
        }
    }
}

} // namespace tarn::attachments
