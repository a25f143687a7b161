/*
 * Writes new content to a uniquely named temporary file, then renames it over the old one. The
 * path version opens the folder and hands over to the descriptor version, which checks the old
 * file, fills the temporary file, renames it and flushes the folder. The order matters: the bytes
 * must be on disk before the rename makes them visible. A process that dies before the rename
 * leaves its temporary file behind, and the cleanup functions find such files by the shape of
 * their names.
 */
#include "platform/fs/atomic_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "platform/fs/unique_fd.hpp"
#include "platform/random/uuid.hpp"
#include "platform/try.hpp"

namespace tarn::platform::fs {

namespace {

std::unexpected<std::string> system_error(int error) {
    return fail(std::strerror(error));
}

Status write_all(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return system_error(errno);
        }
        // write may take fewer bytes than offered: if it takes 4 of 10, the next round offers the
        // remaining 6.
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// Makes the rename itself durable; a failure here does not undo the replacement.
void sync_folder(int folder) {
    // `folder` may be an O_PATH descriptor, which fsync refuses, so the same folder is opened
    // again for reading.
    UniqueFd fd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) {
        ::fsync(fd.get());
    }
}

// On failure the temporary file may remain; the caller unlinks it.
Status fill_temporary(int folder, const std::string& temporary, std::string_view content,
                      mode_t mode, bool keep_mode) {
    UniqueFd fd(::openat(folder, temporary.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.valid()) {
        return system_error(errno);
    }
    // The mode given to open is narrowed by the umask, so exact permission bits need fchmod.
    if (keep_mode && ::fchmod(fd.get(), mode) != 0) {
        return system_error(errno);
    }
    TARN_CHECK(write_all(fd.get(), content));
    if (::fsync(fd.get()) != 0) {
        return system_error(errno);
    }
    // close can still report a write error, which must stop the rename.
    if (fd.close() != 0) {
        return system_error(errno);
    }
    return {};
}

// A bare name such as "notes.txt" has an empty parent path, which open would refuse, so "." stands
// for it.
std::filesystem::path folder_of(const std::filesystem::path& target) {
    return target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
}

// Temporary files are ".<name>.<uuid>.tmp" beside the target.
std::string temporary_name(const std::string& name) {
    return fmt::format(".{}.{}.tmp", name, random::new_uuid_v4());
}

// Accepts 36 characters with dashes at 8, 13, 18 and 23 and lower-case hex digits elsewhere;
// upper-case digits are refused.
bool is_uuid(std::string_view text) {
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// The target's name when `name` is a temporary file of write_file_atomic_at, else none.
std::optional<std::string_view> temporary_target(std::string_view name) {
    constexpr std::string_view kSuffix = ".tmp";
    constexpr std::size_t kUuid = 36;
    // "." + target + "." + uuid + ".tmp", the target not empty.
    if (name.size() < 2 + 1 + kUuid + kSuffix.size() || !name.starts_with('.') ||
        !name.ends_with(kSuffix)) {
        return std::nullopt;
    }
    const std::size_t uuid_start = name.size() - kSuffix.size() - kUuid;
    if (name[uuid_start - 1] != '.' || !is_uuid(name.substr(uuid_start, kUuid))) {
        return std::nullopt;
    }
    // For target "a" the name has 43 characters, so uuid_start is 43 - 4 - 36 = 3 and the target
    // is the 1 character from index 1. The view points into `name`, which must outlive it.
    return name.substr(1, uuid_start - 2);
}

// Removes the temporary files in `folder` whose target `wanted` accepts.
template <class Wanted>
void remove_temporaries(const std::filesystem::path& folder, const Wanted& wanted) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        const auto target = temporary_target(name);
        std::error_code kind_error;
        // symlink_status looks at the entry itself, so a link or folder with a matching name is
        // left alone.
        if (target && wanted(*target) &&
            it->symlink_status(kind_error).type() == std::filesystem::file_type::regular) {
            std::error_code ignored;
            std::filesystem::remove(it->path(), ignored);
        }
    }
}

} // namespace

Status write_file_atomic(const std::filesystem::path& target, std::string_view content) {
    UniqueFd folder(::open(folder_of(target).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) {
        return system_error(errno);
    }
    return write_file_atomic_at(folder.get(), target.filename().string(), content);
}

Status write_file_atomic_at(int folder, const std::string& name, std::string_view content,
                            std::optional<mode_t> mode) {
    struct stat existing {};
    const bool exists = ::fstatat(folder, name.c_str(), &existing, 0) == 0;
    if (exists) {
        if (S_ISDIR(existing.st_mode)) {
            return system_error(EISDIR);
        }
        // A rename needs write permission on the folder only, so without this check a read-only
        // file would be replaced.
        if (::faccessat(folder, name.c_str(), W_OK, 0) != 0) {
            return system_error(errno);
        }
    }
    const std::string temporary = temporary_name(name);
    // The given mode wins over the old file's bits. With neither, the zeroed `existing` yields 0,
    // but it is not applied and the file keeps 0666 less the umask.
    auto filled = fill_temporary(folder, temporary, content,
                                 mode.value_or(existing.st_mode & 07777), exists || mode);
    if (filled && ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        filled = system_error(errno);
    }
    if (!filled) {
        ::unlinkat(folder, temporary.c_str(), 0);
        return filled;
    }
    sync_folder(folder);
    return {};
}

void remove_stale_temporaries(const std::filesystem::path& target) {
    const std::string name = target.filename().string();
    remove_temporaries(folder_of(target), [&](std::string_view of) { return of == name; });
}

void remove_stale_temporaries_in(const std::filesystem::path& folder) {
    remove_temporaries(folder, [](std::string_view) { return true; });
}

} // namespace tarn::platform::fs
