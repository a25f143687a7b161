/*
 * Carries out one-shot file and folder operations for paths that a PathScope has accepted.
 * Operations on a file's content or record open the path through open_arg or open_scoped and then
 * work on the descriptor, so checks and transfers concern the same file. Operations on a name,
 * such as removing or renaming, go through open_entry, which gives the parent folder's descriptor
 * and the entry's name. Descriptors are closed by their UniqueFd owners on every return, and
 * system errors become text through failure.
 */
#include "platform/extensions/fs_ops.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "platform/fs/beneath.hpp"
#include "platform/try.hpp"

namespace tarn::platform::extensions {

namespace fs = std::filesystem;
using platform::fs::EntryBeneath;
using platform::fs::make_directories_beneath;
using platform::fs::open_beneath;
using platform::fs::remove_tree_at;
using platform::fs::UniqueFd;

namespace {

// These apply when a call gives no mode, and the process umask still cuts them at creation: 0666
// under a umask of 022 gives 0644.
constexpr unsigned kDefaultFileMode = 0666;
constexpr unsigned kDefaultDirMode = 0777;

Status failure(std::string_view action, const fs::path& path, int error) {
    return fail(fmt::format("Failed to {} {}: {}", action, path.string(), std::strerror(error)));
}

Status failure(std::string_view action, const fs::path& path, const std::error_code& error) {
    return fail(fmt::format("Failed to {} {}: {}", action, path.string(), error.message()));
}

// Whole milliseconds, with the rest cut off: 12 s and 345678901 ns give 12345. Times before the
// epoch work too, as tv_nsec is never negative: -1 s and 500000000 ns give -500.
std::int64_t milliseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1'000'000;
}

// The type flags come from the mode bits, so a link shows as one only if the record was taken
// without following it. The birth time stays empty because struct stat has no such field. A file
// is readonly when nobody has a write bit: 0444 is, 0644 is not, whatever this process may do.
FileInfo to_file_info(const struct stat& info) {
    return FileInfo{
        .is_file = S_ISREG(info.st_mode),
        .is_directory = S_ISDIR(info.st_mode),
        .is_symlink = S_ISLNK(info.st_mode),
        .size = static_cast<std::uint64_t>(info.st_size),
        .mtime = milliseconds(info.st_mtim),
        .atime = milliseconds(info.st_atim),
        .birthtime = std::nullopt,
        .readonly = (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0,
        .dev = info.st_dev,
        .ino = info.st_ino,
        .mode = info.st_mode,
        .nlink = info.st_nlink,
        .uid = info.st_uid,
        .gid = info.st_gid,
        .rdev = info.st_rdev,
        .blksize = static_cast<std::uint64_t>(info.st_blksize),
        .blocks = static_cast<std::uint64_t>(info.st_blocks),
    };
}

// Repeats until all the data is out, since write may accept less than it is given; data shrinks
// from the front by what was accepted. The path serves only the error message.
Status write_all(int fd, std::string_view data, const fs::path& path) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return failure("write file", path, errno);
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// Appends to content until read reports 0, so it needs no size beforehand and copes with a file
// that grows meanwhile. After a failure content holds the part read so far.
Status read_all(int fd, std::string& content, std::string_view action, const fs::path& path) {
    char buffer[64 * 1024];
    while (true) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return failure(action, path, errno);
        }
        if (count == 0) {
            return {};
        }
        content.append(buffer, static_cast<std::size_t>(count));
    }
}

// The scope's answer for `arg`, opened beneath its root.
struct OpenedPath {
    ScopedPath path;
    UniqueFd fd;
};

// `last` decides whether a link in the last place is followed or kept, and `mode` matters only
// when the flags can create a file.
Result<OpenedPath> open_arg(const PathScope& scope, const PathArg& arg, LastComponent last,
                            std::string_view action, int flags, mode_t mode = 0) {
    TARN_TRY(path, scope.resolve(arg.path, arg.base_dir, last));
    auto fd = open_scoped(path, flags, mode);
    if (!fd) {
        // failure gives a Status, so its error is taken out and wrapped again to fit this Result
        // type.
        return fail(failure(action, path.real, fd.error()).error());
    }
    return OpenedPath{std::move(path), std::move(*fd)};
}

// The folder holding the entry `arg` names, and the entry's name.
struct OpenedEntry {
    ScopedPath path;
    EntryBeneath entry;
};

// Resolves with LastComponent::Itself, so a link named last is the entry to act on. The entry
// itself need not exist, which make_dir and the target of a rename depend on.
Result<OpenedEntry> open_entry(const PathScope& scope, const PathArg& arg,
                               std::string_view action) {
    TARN_TRY(path, scope.resolve(arg.path, arg.base_dir, LastComponent::Itself));
    auto entry = open_scoped_parent(path);
    if (!entry) {
        return fail(failure(action, path.real, entry.error()).error());
    }
    return OpenedEntry{std::move(path), std::move(*entry)};
}

} // namespace

Result<std::string> read_file(const PathScope& scope, const PathArg& arg) {
    TARN_TRY(file, open_arg(scope, arg, LastComponent::Target, "read file", O_RDONLY));
    std::string content;
    TARN_CHECK(read_all(file.fd.get(), content, "read file", file.path.real));
    return content;
}

Status write_file(const PathScope& scope, const PathArg& arg, std::string_view data,
                  const WriteOptions& options) {
    // Without append the old content is dropped as soon as the file opens, so a write that fails
    // later leaves the file cut short.
    int flags = O_WRONLY | (options.append ? O_APPEND : O_TRUNC);
    if (options.create || options.create_new) {
        flags |= O_CREAT;
    }
    // With O_EXCL the existence check and the creation are one step, so two callers cannot both
    // create the file.
    if (options.create_new) {
        flags |= O_EXCL;
    }
    TARN_TRY(file, open_arg(scope, arg, LastComponent::Target, "write file", flags,
                            options.mode.value_or(kDefaultFileMode)));
    return write_all(file.fd.get(), data, file.path.real);
}

Result<std::vector<DirEntry>> read_dir(const PathScope& scope, const PathArg& arg) {
    TARN_TRY(folder,
             open_arg(scope, arg, LastComponent::Target, "read directory", O_RDONLY | O_DIRECTORY));
    DIR* listing = ::fdopendir(folder.fd.get());
    if (listing == nullptr) {
        return fail(failure("read directory", folder.path.real, errno).error());
    }
    // Ownership moves only after fdopendir has succeeded; before that the UniqueFd must still
    // close the descriptor, and afterwards it must not, or it would be closed twice.
    folder.fd.release(); // closedir closes it
    std::vector<DirEntry> result;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        struct stat info {};
        // Links are described, not followed. An entry that vanishes between the listing and this
        // call is still returned by name, with all three flags false.
        const bool known =
            ::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0;
        result.push_back({name, known && S_ISDIR(info.st_mode), known && S_ISREG(info.st_mode),
                          known && S_ISLNK(info.st_mode)});
    }
    ::closedir(listing);
    return result;
}

Status make_dir(const PathScope& scope, const PathArg& arg, bool recursive,
                std::optional<unsigned> mode) {
    // mkdirat makes a single folder: it fails if the name is taken or the parent is missing, and
    // the umask cuts the mode.
    if (!recursive) {
        TARN_TRY(made, open_entry(scope, arg, "create directory"));
        if (::mkdirat(made.entry.folder.get(), made.entry.name.c_str(),
                      mode.value_or(kDefaultDirMode)) != 0) {
            return failure("create directory", made.path.real, errno);
        }
        return {};
    }
    TARN_TRY(path, scope.resolve(arg.path, arg.base_dir));
    auto root = platform::fs::open_root(path.root);
    if (!root) {
        return failure("create directory", path.real, root.error());
    }
    if (auto made = make_directories_beneath(root->get(), path.relative, kDefaultDirMode); !made) {
        return failure("create directory", path.real, made.error());
    }
    // The given mode is for the last folder only; those above it are made with the default. fchmod
    // ignores the umask, so 0777 stays 0777 here, unlike in the non-recursive case.
    if (!mode) {
        return {};
    }
    auto folder = open_beneath(root->get(), path.relative, O_RDONLY | O_DIRECTORY);
    if (!folder || ::fchmod(folder->get(), *mode) != 0) {
        // A failed open carries its own error code; errno counts only when the open worked and
        // fchmod failed.
        return failure("set the mode of", path.real, folder ? errno : folder.error().value());
    }
    return {};
}

Status remove_path(const PathScope& scope, const PathArg& arg, bool recursive) {
    TARN_TRY(target, open_entry(scope, arg, "remove"));
    const int folder = target.entry.folder.get();
    const char* name = target.entry.name.c_str();
    if (recursive) {
        if (auto error = remove_tree_at(folder, target.entry.name)) {
            return failure("remove", target.path.real, error);
        }
        return {};
    }
    // Tries the entry as a file first; EISDIR means it is a folder, which the second call removes
    // only if it is empty. Any other error skips that call, so errno always belongs to the call
    // that failed last.
    if (::unlinkat(folder, name, 0) != 0 &&
        (errno != EISDIR || ::unlinkat(folder, name, AT_REMOVEDIR) != 0)) {
        return failure("remove", target.path.real, errno);
    }
    return {};
}

Status rename_path(const PathScope& scope, const PathArg& from, const PathArg& to) {
    TARN_TRY(source, open_entry(scope, from, "rename"));
    // Both parent folders are open before anything changes. An existing file at the target is
    // replaced in one step, while a rename across file systems fails.
    TARN_TRY(target, open_entry(scope, to, "rename"));
    if (::renameat(source.entry.folder.get(), source.entry.name.c_str(), target.entry.folder.get(),
                   target.entry.name.c_str()) != 0) {
        return failure("rename", source.path.real, errno);
    }
    return {};
}

Status copy_file(const PathScope& scope, const PathArg& from, const PathArg& to) {
    TARN_TRY(source, open_arg(scope, from, LastComponent::Target, "copy", O_RDONLY));
    struct stat info {};
    if (::fstat(source.fd.get(), &info) != 0) {
        return failure("copy", source.path.real, errno);
    }
    // A folder can be opened with O_RDONLY, so it has to be turned down here, before the target is
    // created or emptied.
    if (!S_ISREG(info.st_mode)) {
        return failure("copy", source.path.real, EINVAL);
    }
    TARN_TRY(path, scope.resolve(to.path, to.base_dir));
    // Read before the target is emptied, which may be the source itself.
    std::string content;
    TARN_CHECK(read_all(source.fd.get(), content, "copy", source.path.real));
    auto target = open_scoped(path, O_WRONLY | O_CREAT | O_TRUNC, info.st_mode & 07777);
    if (!target) {
        return failure("copy", source.path.real, target.error());
    }
    TARN_CHECK(write_all(target->get(), content, source.path.real));
    // The mode given at opening affects only a new file and is cut by the umask. Setting it again
    // after the write gives an existing target the source's bits too: 0100644 & 07777 is 0644.
    if (::fchmod(target->get(), info.st_mode & 07777) != 0) {
        return failure("copy", source.path.real, errno);
    }
    return {};
}

Result<bool> path_exists(const PathScope& scope, const PathArg& arg) {
    TARN_TRY(path, scope.resolve(arg.path, arg.base_dir));
    // O_PATH needs no read permission on the file itself, so an unreadable file still counts as
    // existing.
    auto found = open_scoped(path, O_PATH);
    if (found) {
        return true;
    }
    // Only these two errors mean that nothing is there; others, such as a folder that may not be
    // searched, are reported instead of passing as false.
    if (found.error().value() == ENOENT || found.error().value() == ENOTDIR) {
        return false;
    }
    return fail(failure("check", path.real, found.error()).error());
}

Result<FileInfo> stat_path(const PathScope& scope, const PathArg& arg, bool follow_links) {
    // O_PATH with O_NOFOLLOW describes a link kept in the last place, not its target.
    TARN_TRY(file,
             open_arg(scope, arg, follow_links ? LastComponent::Target : LastComponent::Itself,
                      "get information of", O_PATH));
    struct stat info {};
    if (::fstat(file.fd.get(), &info) != 0) {
        return fail(failure("get information of", file.path.real, errno).error());
    }
    return to_file_info(info);
}

Status truncate_path(const PathScope& scope, const PathArg& arg, std::uint64_t length) {
    TARN_TRY(file, open_arg(scope, arg, LastComponent::Target, "truncate", O_WRONLY));
    // A length beyond the current size extends the file with zero bytes.
    if (::ftruncate(file.fd.get(), static_cast<off_t>(length)) != 0) {
        return failure("truncate", file.path.real, errno);
    }
    return {};
}

// Serves OpenFile::stat, where no path is at hand for the message; the caller keeps ownership of
// the descriptor.
Result<FileInfo> file_info_of(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return fail(
            fmt::format("Failed to get information of an open file: {}", std::strerror(errno)));
    }
    return to_file_info(info);
}

} // namespace tarn::platform::extensions
