/*
 * Admits a path once, then reads, writes and asks types relative to a held descriptor of the
 * workspace root. locate_in_workspace builds the WorkspaceFile, and the other functions take it
 * and open its relative path anew beneath root.fd() on each call. Type checks use fstat on the
 * descriptor just opened, so what is judged is what is used, whatever the name has come to mean
 * since.
 */
#include "workspace/files/workspace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "platform/fs/atomic_write.hpp"
#include "platform/fs/beneath.hpp"
#include "platform/fs/path_resolver.hpp"
#include "platform/fs/read_file.hpp"
#include "platform/fs/sorted_entries.hpp"
#include "platform/try.hpp"

#include <fmt/format.h>

namespace tarn::workspace::files {

namespace fs = std::filesystem;

Result<WorkspaceFile> locate_in_workspace(const std::string& path,
                                          const std::string& workspace_root,
                                          const policies::mount::MountAllowlist& allowlist,
                                          bool must_exist, policies::mount::PathKind kind,
                                          policies::mount::Reach reach) {
    TARN_TRY(root, policies::mount::validate_workspace(workspace_root, allowlist));
    auto opened = platform::fs::CallRoot::open(fs::path(root));
    if (!opened) {
        return fail(fmt::format("Cannot resolve path '{}': {}", root, opened.error().message()));
    }
    TARN_TRY(real, policies::mount::validate_path_in_workspace(path, workspace_root, allowlist,
                                                               must_exist, kind));
    // With root /w and real /w/a/b this gives a/b, the form the later opens beneath the root need;
    // a real path not below the root ends the call here.
    auto relative = platform::fs::relative_below(fs::path(real), fs::path(root));
    if (!relative) {
        return fail(fmt::format("Path '{}' is outside the workspace", real));
    }
    // Comes before the WorkspaceFile is built, so a caller gets none for a place refused for this
    // reach.
    TARN_CHECK(policies::mount::KeptPlaces(fs::path(root)).admits(fs::path(real), reach));
    return WorkspaceFile{std::move(*opened), fs::path(real), std::move(*relative)};
}

std::optional<fs::file_type> type_beneath(const WorkspaceFile& file) {
    // O_PATH needs no read permission on the file itself and starts no I/O, so the type of an
    // unreadable file or a FIFO can still be told.
    auto opened = platform::fs::open_beneath(file.root.fd(), file.relative, O_PATH);
    struct stat info {};
    if (!opened || ::fstat(opened->get(), &info) != 0) {
        return std::nullopt;
    }
    return platform::fs::file_type_of(info.st_mode);
}

Result<platform::fs::UniqueFd> open_beneath_for_reading(const WorkspaceFile& file) {
    // Non-blocking, so a FIFO swapped in cannot stall the open.
    auto opened = platform::fs::open_beneath(file.root.fd(), file.relative, O_RDONLY | O_NONBLOCK);
    if (!opened) {
        return fail(opened.error().message());
    }
    struct stat info {};
    if (::fstat(opened->get(), &info) != 0) {
        return fail(std::system_category().message(errno));
    }
    // A read-only open also succeeds on folders and FIFOs, so they are turned away here, with the
    // system's text for an invalid argument.
    if (!S_ISREG(info.st_mode)) {
        return fail(std::make_error_code(std::errc::invalid_argument).message());
    }
    return std::move(*opened);
}

Result<std::string> read_beneath(const WorkspaceFile& file, std::size_t max_bytes) {
    TARN_TRY(opened, open_beneath_for_reading(file));
    return platform::fs::read_descriptor(opened.get(), max_bytes);
}

Status write_beneath(const WorkspaceFile& file, std::string_view content) {
    // The folder is opened rather than the file, as the replacement works on a folder descriptor
    // and a name; write_file makes missing folders before it calls this.
    auto entry = platform::fs::open_parent_beneath(file.root.fd(), file.relative);
    if (!entry) {
        return fail(entry.error().message());
    }
    return platform::fs::write_file_atomic_at(entry->folder.get(), entry->name, content);
}

} // namespace tarn::workspace::files
