/*
 * Replaces the program's file with a downloaded one while the old one may still be running. A
 * StagedProgram is created beside the executable, filled by append and put in place by install,
 * which may run once. Until the rename the executable's name still leads to the old program, and a
 * failure or early drop removes the staged file through the destructor.
 */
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

} // namespace

std::filesystem::path running_executable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    // An unreadable link gives an empty path, which create reports as a program that cannot be
    // found.
    return error ? std::filesystem::path() : path;
}

std::filesystem::path previous_program(const std::filesystem::path& executable) {
    // For /opt/app/tool this is /opt/app/.tool.previous.
    return executable.parent_path() / ("." + executable.filename().string() + ".previous");
}

void drop_previous_program(const std::filesystem::path& executable) {
    ::unlink(previous_program(executable).c_str());
}

bool installed_out_of_reach(const std::filesystem::path& executable) {
    struct stat current {};
    // A missing file gives false, not true: being absent is a different case from being out of
    // reach.
    return !executable.empty() && ::stat(executable.c_str(), &current) == 0 &&
           (::access(executable.c_str(), W_OK) != 0 ||
            ::access(executable.parent_path().c_str(), W_OK) != 0);
}

Result<StagedProgram> StagedProgram::create(const std::filesystem::path& executable) {
    auto failed = [&](const std::string& cause) {
        return fail(
            fmt::format("Failed to install the update to {}: {}", executable.string(), cause));
    };
    const auto folder = executable.parent_path();
    struct stat current {};
    if (executable.empty() || ::stat(executable.c_str(), &current) != 0) {
        return failed("the program file cannot be found");
    }
    if (installed_out_of_reach(executable)) {
        return failed("the program file or its folder is not writable by this user");
    }
    // In the same folder, so the later rename stays within one file system and can be atomic.
    std::string pattern =
        (folder / ("." + executable.filename().string() + ".update-XXXXXX")).string();
    // mkstemp writes the chosen name over the X's, so pattern then holds the real path.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        return failed(system_error(errno));
    }
    // Takes ownership before the next step can fail, so that the file is closed and removed on
    // that path too.
    StagedProgram staged(executable, fd, std::move(pattern));
    // mkstemp creates the file with mode 0600, which could not be executed. The mask keeps the
    // permission bits alone: 0100755 becomes 0755.
    if (::fchmod(fd, current.st_mode & 07777) != 0) {
        return failed(system_error(errno));
    }
    return staged;
}

StagedProgram::StagedProgram(StagedProgram&& other) noexcept
    : executable_(std::move(other.executable_)), fd_(other.fd_), path_(std::move(other.path_)) {
    // The moved-from object must own nothing, or its destructor would close the descriptor and
    // delete the file.
    other.fd_ = -1;
    other.path_.clear();
}

StagedProgram::~StagedProgram() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (!path_.empty()) {
        ::unlink(path_.c_str());
    }
}

Status StagedProgram::failed(const std::string& cause) const {
    return fail(
        fmt::format("Failed to install the update to {}: {}", executable_.string(), cause));
}

Status StagedProgram::append(std::string_view bytes) {
    while (!bytes.empty()) {
        const auto written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return failed(system_error(errno));
        }
        // A write may take fewer bytes than offered: if 4 of 10 are written, the loop goes on with
        // the other 6.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

Status StagedProgram::install() {
    // The contents must be on disk before the rename, or a crash could leave the program's name on
    // an incomplete file.
    if (::fsync(fd_) != 0) {
        return failed(system_error(errno));
    }
    const int fd = fd_;
    // Given up before close, so that the destructor does not close it again, even when close
    // reports an error.
    fd_ = -1;
    if (::close(fd) != 0) {
        return failed(system_error(errno));
    }
    // The program that runs now stays whole under another name until the new one starts.
    const auto previous = previous_program(executable_);
    ::unlink(previous.c_str());
    // A hard link adds a second name without taking the first away, so the program never goes
    // missing. link fails on an existing name, hence the unlink before it.
    if (::link(executable_.c_str(), previous.c_str()) != 0) {
        return failed(system_error(errno));
    }
    if (::rename(path_.c_str(), executable_.c_str()) != 0) {
        return failed(system_error(errno));
    }
    // The staged name is gone now; an empty path tells the destructor to remove nothing.
    path_.clear();
    // The rename itself reaches the disk with the folder.
    const auto folder = executable_.parent_path();
    // The new program is already in place, so a folder that cannot be opened does not turn the
    // install into a failure.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

} // namespace tarn::platform::extensions
