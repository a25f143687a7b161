#include "platform/fs/atomic_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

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
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// Makes the rename itself durable; a failure here does not undo the replacement.
void sync_folder(int folder) {
    UniqueFd fd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) {
        ::fsync(fd.get());
    }
}

Status fill_temporary(int folder, const std::string& temporary, std::string_view content,
                      mode_t mode, bool keep_mode) {
    UniqueFd fd(::openat(folder, temporary.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.valid()) {
        return system_error(errno);
    }
    if (keep_mode && ::fchmod(fd.get(), mode) != 0) {
        return system_error(errno);
    }
    TARN_CHECK(write_all(fd.get(), content));
    if (::fsync(fd.get()) != 0) {
        return system_error(errno);
    }
    if (fd.close() != 0) {
        return system_error(errno);
    }
    return {};
}

std::filesystem::path folder_of(const std::filesystem::path& target) {
    return target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
}

// Temporary files are ".<name>.<uuid>.tmp" beside the target.
std::string temporary_prefix(const std::string& name) {
    return fmt::format(".{}.", name);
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
        if (::faccessat(folder, name.c_str(), W_OK, 0) != 0) {
            return system_error(errno);
        }
    }
    const std::string temporary =
        fmt::format("{}{}.tmp", temporary_prefix(name), random::new_uuid_v4());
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
    const std::string prefix = temporary_prefix(target.filename().string());
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder_of(target), error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(prefix) && name.ends_with(".tmp") &&
            name.size() == prefix.size() + 36 + 4) {
            std::error_code ignored;
            std::filesystem::remove(it->path(), ignored);
        }
    }
}

} // namespace tarn::platform::fs
