#include "platform/extensions/fs_ops.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "platform/try.hpp"

namespace tarn::platform::extensions {

namespace fs = std::filesystem;

namespace {

constexpr unsigned kDefaultFileMode = 0666;
constexpr unsigned kDefaultDirMode = 0777;

Status failure(std::string_view action, const fs::path& path, int error) {
    return fail(fmt::format("Failed to {} {}: {}", action, path.string(), std::strerror(error)));
}

Status failure(std::string_view action, const fs::path& path, const std::error_code& error) {
    return fail(fmt::format("Failed to {} {}: {}", action, path.string(), error.message()));
}

// Closes the descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

std::int64_t milliseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1'000'000;
}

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

} // namespace

Result<std::string> read_file(const PathScope& scope, const PathArg& arg) {
    TARN_TRY(path, scope.resolve(arg.path, arg.base_dir));
    // The path is already real: a link that appears in its place is not followed.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (file.get() < 0) {
        return fail(failure("read file", path, errno).error());
    }
    std::string content;
    char buffer[64 * 1024];
    while (true) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(failure("read file", path, errno).error());
        }
        if (count == 0) {
            return content;
        }
        content.append(buffer, static_cast<std::size_t>(count));
    }
}

Status write_file(const PathScope& scope, const PathArg& arg, std::string_view data,
                  const WriteOptions& options) {
    TARN_TRY(path, scope.resolve(arg.path, arg.base_dir));
    int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | (options.append ? O_APPEND : O_TRUNC);
    if (options.create || options.create_new) {
        flags |= O_CREAT;
    }
    if (options.create_new) {
        flags |= O_EXCL;
    }
    Descriptor file(::open(path.c_str(), flags, options.mode.value_or(kDefaultFileMode)));
    if (file.get() < 0) {
        return failure("write file", path, errno);
    }
    return write_all(file.get(), data, path);
}

Result<std::vector<DirEntry>> read_dir(const PathScope& scope, const PathArg& arg) {
    TARN_TRY(path, scope.resolve(arg.path, arg.base_dir));
    std::error_code error;
    fs::directory_iterator entries(path, error);
    if (error) {
        return fail(failure("read directory", path, error).error());
    }
    std::vector<DirEntry> result;
    for (const auto& entry : entries) {
        const auto type = entry.symlink_status(error).type();
        result.push_back({entry.path().filename().string(), type == fs::file_type::directory,
                          type == fs::file_type::regular, type == fs::file_type::symlink});
    }
    return result;
}

Status make_dir(const PathScope& scope, const PathArg& arg, bool recursive,
                std::optional<unsigned> mode) {
    TARN_TRY(path, scope.resolve(arg.path, arg.base_dir));
    if (!recursive) {
        if (::mkdir(path.c_str(), mode.value_or(kDefaultDirMode)) != 0) {
            return failure("create directory", path, errno);
        }
        return {};
    }
    std::error_code error;
    fs::create_directories(path, error);
    if (error) {
        return failure("create directory", path, error);
    }
    if (mode && ::chmod(path.c_str(), *mode) != 0) {
        return failure("set the mode of", path, errno);
    }
    return {};
}

Status remove_path(const PathScope& scope, const PathArg& arg, bool recursive) {
    TARN_TRY(path, scope.resolve(arg.path, arg.base_dir, LastComponent::Itself));
    std::error_code error;
    if (recursive) {
        if (!fs::exists(fs::symlink_status(path, error))) {
            return failure("remove", path, ENOENT);
        }
        fs::remove_all(path, error);
    } else if (!fs::remove(path, error) && !error) {
        return failure("remove", path, ENOENT);
    }
    if (error) {
        return failure("remove", path, error);
    }
    return {};
}

Status rename_path(const PathScope& scope, const PathArg& from, const PathArg& to) {
    TARN_TRY(source, scope.resolve(from.path, from.base_dir, LastComponent::Itself));
    TARN_TRY(target, scope.resolve(to.path, to.base_dir, LastComponent::Itself));
    std::error_code error;
    fs::rename(source, target, error);
    if (error) {
        return failure("rename", source, error);
    }
    return {};
}

Status copy_file(const PathScope& scope, const PathArg& from, const PathArg& to) {
    TARN_TRY(source, scope.resolve(from.path, from.base_dir));
    TARN_TRY(target, scope.resolve(to.path, to.base_dir));
    std::error_code error;
    fs::copy_file(source, target, fs::copy_options::overwrite_existing, error);
    if (error) {
        return failure("copy", source, error);
    }
    return {};
}

Result<bool> path_exists(const PathScope& scope, const PathArg& arg) {
    TARN_TRY(path, scope.resolve(arg.path, arg.base_dir));
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        return true;
    }
    if (errno == ENOENT || errno == ENOTDIR) {
        return false;
    }
    return fail(failure("check", path, errno).error());
}

Result<FileInfo> stat_path(const PathScope& scope, const PathArg& arg, bool follow_links) {
    TARN_TRY(path, scope.resolve(arg.path, arg.base_dir,
                                 follow_links ? LastComponent::Target : LastComponent::Itself));
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return fail(failure("get information of", path, errno).error());
    }
    return to_file_info(info);
}

Status truncate_path(const PathScope& scope, const PathArg& arg, std::uint64_t length) {
    TARN_TRY(path, scope.resolve(arg.path, arg.base_dir));
    if (::truncate(path.c_str(), static_cast<off_t>(length)) != 0) {
        return failure("truncate", path, errno);
    }
    return {};
}

Result<FileInfo> file_info_of(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return fail(
            fmt::format("Failed to get information of an open file: {}", std::strerror(errno)));
    }
    return to_file_info(info);
}

} // namespace tarn::platform::extensions
