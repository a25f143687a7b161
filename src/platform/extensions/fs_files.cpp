/*
 * Turns open options into a descriptor inside the path scope and keeps it usable across calls.
 * open_file hands the descriptor to an OpenFile, which owns it from then on, and a LineReader
 * pulls chunks through OpenFile::read and cuts them into lines. The file position belongs to the
 * descriptor, so a read or seek made elsewhere on the same OpenFile moves where a reader's next
 * chunk starts.
 */
#include "platform/extensions/fs_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "platform/try.hpp"

namespace tarn::platform::extensions {

namespace {

constexpr unsigned kDefaultFileMode = 0666;
constexpr std::size_t kLineChunk = 16 * 1024;

std::string open_file_error(std::string_view action) {
    return fmt::format("Failed to {} an open file: {}", action, std::strerror(errno));
}

} // namespace

OpenFile::~OpenFile() {
    ::close(fd_);
}

Result<std::string> OpenFile::read(std::size_t length) {
    std::lock_guard lock(mutex_);
    std::string data(length, '\0');
    ssize_t count;
    do {
        count = ::read(fd_, data.data(), length);
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
        return fail(open_file_error("read"));
    }
    // A short read shrinks the string, and a count of 0 leaves it empty, which LineReader takes as
    // the end of the file.
    data.resize(static_cast<std::size_t>(count));
    return data;
}

Result<std::size_t> OpenFile::write(std::string_view data) {
    std::lock_guard lock(mutex_);
    std::size_t total = 0;
    // One call may accept only part of the data: if 4 of 10 bytes go out, the next call starts at
    // byte 4. On failure the bytes already written stay in the file.
    while (total < data.size()) {
        const ssize_t written = ::write(fd_, data.data() + total, data.size() - total);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(open_file_error("write"));
        }
        total += static_cast<std::size_t>(written);
    }
    return total;
}

Result<std::uint64_t> OpenFile::seek(std::int64_t offset, SeekFrom whence) {
    std::lock_guard lock(mutex_);
    const int origin = whence == SeekFrom::Start     ? SEEK_SET
                       : whence == SeekFrom::Current ? SEEK_CUR
                                                     : SEEK_END;
    // An offset of -10 from the end of a 100-byte file gives 90; a result before the start fails
    // and leaves the position unchanged.
    const off_t position = ::lseek(fd_, static_cast<off_t>(offset), origin);
    if (position < 0) {
        return fail(open_file_error("seek in"));
    }
    return static_cast<std::uint64_t>(position);
}

Result<FileInfo> OpenFile::stat() {
    std::lock_guard lock(mutex_);
    return file_info_of(fd_);
}

Status OpenFile::truncate(std::uint64_t length) {
    std::lock_guard lock(mutex_);
    if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
        return fail(open_file_error("truncate"));
    }
    return {};
}

Result<std::optional<std::string>> LineReader::next() {
    std::lock_guard lock(mutex_);
    while (true) {
        // A chunk can hold several lines, so the buffer is used up before the file is read again:
        // "a\r\nb" gives "a" and keeps "b".
        if (const auto end = buffered_.find('\n'); end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            if (line.ends_with('\r')) {
                line.pop_back();
            }
            return std::optional(std::move(line));
        }
        // Text after the last break is still a line, while a file ending in a break gives no extra
        // empty one.
        if (at_end_) {
            if (buffered_.empty()) {
                return std::optional<std::string>();
            }
            return std::optional(std::exchange(buffered_, {}));
        }
        TARN_TRY(chunk, file_->read(kLineChunk));
        at_end_ = chunk.empty();
        buffered_ += chunk;
    }
}

Result<std::shared_ptr<OpenFile>> open_file(const PathScope& scope, const PathArg& arg,
                                            const OpenOptions& options) {
    TARN_TRY(path, scope.resolve(arg.path, arg.base_dir));
    const bool writes = options.write || options.append;
    if (!writes && (options.truncate || options.create || options.create_new)) {
        return fail(fmt::format("Failed to open {}: truncating or creating a file needs write or "
                                "append access",
                                path.real.string()));
    }
    int flags = 0;
    // Append counts as writing, so append with the default read gives O_RDWR, and append without
    // read gives O_WRONLY.
    flags |= options.read && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
    if (options.append) {
        flags |= O_APPEND;
    }
    if (options.truncate) {
        flags |= O_TRUNC;
    }
    if (options.create || options.create_new) {
        flags |= O_CREAT;
    }
    if (options.create_new) {
        flags |= O_EXCL;
    }
    auto fd = open_scoped(path, flags, options.mode.value_or(kDefaultFileMode));
    if (!fd) {
        return fail(fmt::format("Failed to open {}: {}", path.real.string(), fd.error().message()));
    }
    return std::make_shared<OpenFile>(fd->release());
}

} // namespace tarn::platform::extensions
