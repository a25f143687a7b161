#include "platform/fs/atomic_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "platform/random/uuid.hpp"

namespace tarn::platform::fs {

namespace {

std::unexpected<std::string> system_error(int error) {
    return fail(std::strerror(error));
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now so that a failing close is reported.
    int close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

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
void sync_folder(const std::filesystem::path& folder) {
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) {
        ::fsync(fd.get());
    }
}

Status fill_temporary(const std::filesystem::path& temporary, std::string_view content, mode_t mode,
                      bool keep_mode) {
    FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.valid()) {
        return system_error(errno);
    }
    if (keep_mode && ::fchmod(fd.get(), mode) != 0) {
        return system_error(errno);
    }
    if (auto written = write_all(fd.get(), content); !written) {
        return written;
    }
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
std::string temporary_prefix(const std::filesystem::path& target) {
    return fmt::format(".{}.", target.filename().string());
}

} // namespace

Status write_file_atomic(const std::filesystem::path& target, std::string_view content) {
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists) {
        if (S_ISDIR(existing.st_mode)) {
            return system_error(EISDIR);
        }
        if (::access(target.c_str(), W_OK) != 0) {
            return system_error(errno);
        }
    }
    const std::filesystem::path folder = folder_of(target);
    const std::filesystem::path temporary =
        folder / fmt::format("{}{}.tmp", temporary_prefix(target), random::new_uuid_v4());
    auto filled = fill_temporary(temporary, content, existing.st_mode & 07777, exists);
    if (filled && ::rename(temporary.c_str(), target.c_str()) != 0) {
        filled = system_error(errno);
    }
    if (!filled) {
        ::unlink(temporary.c_str());
        return filled;
    }
    sync_folder(folder);
    return {};
}

void remove_stale_temporaries(const std::filesystem::path& target) {
    const std::string prefix = temporary_prefix(target);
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
