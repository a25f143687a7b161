/*
 * Opens, creates and removes entries below a folder held by descriptor, so that changes to paths
 * on disk cannot lead an operation out of it. Relative paths are first checked as text by
 * names_of, then resolved by the kernel in one openat2 call or one folder at a time. The overloads
 * that take a root path open it first and pass the descriptor on. Errors travel as errno values in
 * an error_code, so they must be picked up right after the failing call.
 */
#include "platform/fs/beneath.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace tarn::platform::fs {

namespace {

namespace stdfs = std::filesystem;

// openat2 may answer EAGAIN when a rename races with the lookup.
constexpr int kRaceRetries = 8;

std::unexpected<std::error_code> last_error() {
    return std::unexpected(std::error_code(errno, std::generic_category()));
}

std::unexpected<std::error_code> error_of(int code) {
    return std::unexpected(std::error_code(code, std::generic_category()));
}

// The names of a relative path; none may be "..", and an absolute path is refused, as is a NUL
// byte (the system would cut the path there).
SysResult<std::vector<std::string>> names_of(const stdfs::path& relative) {
    // EXDEV, used below for paths that would leave the root, is also what openat2 answers for them
    // under RESOLVE_BENEATH.
    if (relative.native().find('\0') != std::string::npos) {
        return error_of(EINVAL);
    }
    if (relative.is_absolute()) {
        return error_of(EXDEV);
    }
    std::vector<std::string> names;
    for (const auto& part : relative) {
        const std::string& name = part.native();
        if (name == "..") {
            return error_of(EXDEV);
        }
        // Empty and "." parts name no entry, so "a/./b/" yields "a" and "b".
        if (!name.empty() && name != ".") {
            names.push_back(name);
        }
    }
    return names;
}

// Follows `names` from `root` one O_NOFOLLOW folder at a time, creating missing ones when asked.
SysResult<UniqueFd> walk_folders(int root, const std::vector<std::string>& names, bool create,
                                 mode_t mode) {
    // Opening "." gives the walk a descriptor of its own, and the caller keeps `root`.
    UniqueFd current(::openat(root, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!current.valid()) {
        return last_error();
    }
    for (const auto& name : names) {
        // EEXIST is no failure: the open below accepts the entry if it is a folder and refuses a
        // file or a link. Folders made before a later failure are not removed, and existing ones
        // keep their mode.
        if (create && ::mkdirat(current.get(), name.c_str(), mode) != 0 && errno != EEXIST) {
            return last_error();
        }
        UniqueFd next(
            ::openat(current.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid()) {
            return last_error();
        }
        current = std::move(next);
    }
    return current;
}

} // namespace

SysResult<UniqueFd> open_root(const stdfs::path& folder) {
    // Links in the root's own path are followed; the guarding starts below this descriptor.
    UniqueFd fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) {
        return last_error();
    }
    return fd;
}

SysResult<UniqueFd> open_beneath(int root, const stdfs::path& relative, int flags, mode_t mode) {
    // The names are not used here; the call only refuses bad paths before the kernel sees them, so
    // both ways of opening refuse the same ones.
    auto names = names_of(relative);
    if (!names) {
        return std::unexpected(names.error());
    }
    open_how how{};
    // As O_NOFOLLOW is added every time, O_PATH without O_DIRECTORY opens a link in the last place
    // as the link itself.
    how.flags = static_cast<std::uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_SYMLINKS;
    // openat2 answers ENOENT for an empty path, so the root is named ".".
    const char* text = relative.empty() ? "." : relative.c_str();
    for (int attempt = 0; attempt < kRaceRetries; ++attempt) {
        const long fd = ::syscall(SYS_openat2, root, text, &how, sizeof how);
        if (fd >= 0) {
            return UniqueFd(static_cast<int>(fd));
        }
        if (errno == ENOSYS) {
            return open_beneath_by_walk(root, relative, flags, mode);
        }
        // Only EAGAIN is worth another try; after eight of them it becomes the answer.
        if (errno != EAGAIN) {
            break;
        }
    }
    return last_error();
}

SysResult<UniqueFd> open_beneath_by_walk(int root, const stdfs::path& relative, int flags,
                                         mode_t mode) {
    auto names = names_of(relative);
    if (!names) {
        return std::unexpected(names.error());
    }
    if (names->empty()) {
        UniqueFd fd(::openat(root, ".", flags | O_CLOEXEC, mode));
        return fd.valid() ? SysResult<UniqueFd>(std::move(fd)) : last_error();
    }
    const std::string last = names->back();
    names->pop_back();
    // For "a/b/c" the walk opens "a" and "b" as folders, and only "c" is opened with the caller's
    // flags. Nothing is created on the way, even if those flags hold O_CREAT.
    auto folder = walk_folders(root, *names, false, 0);
    if (!folder) {
        return std::unexpected(folder.error());
    }
    UniqueFd fd(::openat(folder->get(), last.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd.valid()) {
        return last_error();
    }
    return fd;
}

SysResult<EntryBeneath> open_parent_beneath(int root, const stdfs::path& relative) {
    auto names = names_of(relative);
    if (!names) {
        return std::unexpected(names.error());
    }
    if (names->empty()) {
        return error_of(EINVAL); // the root itself has no entry to act on
    }
    std::string name = names->back();
    // For "a/b/c" this opens "a/b" and the answer's name is "c". For a lone "c" the parent is
    // empty, which opens the root. The entry need not exist, as only its folder is opened.
    auto folder = open_beneath(root, relative.parent_path(), O_PATH | O_DIRECTORY);
    if (!folder) {
        return std::unexpected(folder.error());
    }
    return EntryBeneath{std::move(*folder), std::move(name)};
}

SysResult<UniqueFd> make_directories_beneath(int root, const stdfs::path& relative, mode_t mode) {
    auto names = names_of(relative);
    if (!names) {
        return std::unexpected(names.error());
    }
    // With no names to create, the answer is a new descriptor of the root.
    return walk_folders(root, *names, true, mode);
}

SysResult<UniqueFd> open_beneath(const stdfs::path& root, const stdfs::path& relative, int flags,
                                 mode_t mode) {
    auto folder = open_root(root);
    if (!folder) {
        return std::unexpected(folder.error());
    }
    // The root's descriptor may close on return, since the one opened beneath it stays valid on
    // its own.
    return open_beneath(folder->get(), relative, flags, mode);
}

SysResult<EntryBeneath> open_parent_beneath(const stdfs::path& root, const stdfs::path& relative) {
    auto folder = open_root(root);
    if (!folder) {
        return std::unexpected(folder.error());
    }
    return open_parent_beneath(folder->get(), relative);
}

SysResult<UniqueFd> make_directories_beneath(const stdfs::path& root, const stdfs::path& relative,
                                             mode_t mode) {
    auto folder = open_root(root);
    if (!folder) {
        return std::unexpected(folder.error());
    }
    return make_directories_beneath(folder->get(), relative, mode);
}

// Works depth first, because a folder can be removed only once it is empty. Each level keeps its
// listing open while its children are removed, so a tree uses one descriptor per level of depth.
std::error_code remove_tree_at(int folder, const std::string& name) {
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return {errno, std::generic_category()};
    }
    if (!S_ISDIR(info.st_mode)) {
        return ::unlinkat(folder, name.c_str(), 0) == 0
                   ? std::error_code()
                   : std::error_code(errno, std::generic_category());
    }
    // If the folder was swapped for a link since the check above, O_NOFOLLOW makes this fail
    // instead of emptying the link's target.
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return {errno, std::generic_category()};
    }
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
        // A failed fdopendir leaves `fd` to be closed here, and errno is saved because close may
        // change it. After success the listing owns the descriptor and closedir closes it.
        const int error = errno;
        ::close(fd);
        return {error, std::generic_category()};
    }
    // The names are collected first, since removing entries while readdir runs may change what it
    // returns.
    std::vector<std::string> children;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string child = entry->d_name;
        if (child != "." && child != "..") {
            children.push_back(child);
        }
    }
    std::error_code failure;
    for (const auto& child : children) {
        // A child that fails does not stop the others; the first error is the one reported, and
        // the folder itself then stays.
        if (auto error = remove_tree_at(::dirfd(listing), child); error && !failure) {
            failure = error;
        }
    }
    ::closedir(listing);
    if (failure) {
        return failure;
    }
    return ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0
               ? std::error_code()
               : std::error_code(errno, std::generic_category());
}

} // namespace tarn::platform::fs
