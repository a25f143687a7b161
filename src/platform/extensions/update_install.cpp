#include "platform/extensions/update_install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <fmt/format.h>

namespace tarn::platform::extensions {

namespace {

std::string system_error(int code) {
    return std::strerror(code);
}

// Closes the descriptor and removes the unfinished file unless it was kept.
class TempFile {
public:
    TempFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~TempFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (!kept_) {
            ::unlink(path_.c_str());
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    Status close() {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) {
            return fail(system_error(errno));
        }
        return {};
    }
    void keep() { kept_ = true; }

private:
    int fd_;
    std::string path_;
    bool kept_ = false;
};

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(system_error(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

} // namespace

std::filesystem::path running_executable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

Status replace_executable(const std::filesystem::path& executable, std::string_view contents) {
    auto failed = [&](const std::string& cause) {
        return fail(
            fmt::format("Failed to install the update to {}: {}", executable.string(), cause));
    };
    const auto folder = executable.parent_path();
    struct stat current {};
    if (executable.empty() || ::stat(executable.c_str(), &current) != 0) {
        return failed("the program file cannot be found");
    }
    if (::access(executable.c_str(), W_OK) != 0 || ::access(folder.c_str(), W_OK) != 0) {
        return failed("the program file or its folder is not writable by this user");
    }

    std::string pattern =
        (folder / ("." + executable.filename().string() + ".update-XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        return failed(system_error(errno));
    }
    TempFile temp(fd, pattern);
    if (::fchmod(temp.fd(), current.st_mode & 07777) != 0) {
        return failed(system_error(errno));
    }
    if (auto written = write_all(temp.fd(), contents); !written) {
        return failed(written.error());
    }
    if (::fsync(temp.fd()) != 0) {
        return failed(system_error(errno));
    }
    if (auto closed = temp.close(); !closed) {
        return failed(closed.error());
    }
    if (::rename(temp.path().c_str(), executable.c_str()) != 0) {
        return failed(system_error(errno));
    }
    temp.keep();
    // The rename itself reaches the disk with the folder.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

} // namespace tarn::platform::extensions
