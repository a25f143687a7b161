#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/extensions/fs_ops.hpp"
#include "platform/result.hpp"

namespace tarn::platform::extensions {

struct OpenOptions {
    bool read = true;
    bool write = false;
    bool append = false;
    bool truncate = false;
    bool create = false;
    bool create_new = false;
    std::optional<unsigned> mode = std::nullopt;
};

enum class SeekFrom { Start = 0, Current = 1, End = 2 };

// A file the page opened; calls on it are serialised.
class OpenFile {
public:
    explicit OpenFile(int fd) : fd_(fd) {}
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    // Up to `length` bytes from the current position; empty at the end of the file.
    Result<std::string> read(std::size_t length);
    Result<std::size_t> write(std::string_view data);
    // The new position from the start of the file.
    Result<std::uint64_t> seek(std::int64_t offset, SeekFrom whence);
    Result<FileInfo> stat();
    Status truncate(std::uint64_t length);

private:
    std::mutex mutex_;
    int fd_;
};

// Reads a text file one line at a time.
class LineReader {
public:
    explicit LineReader(std::shared_ptr<OpenFile> file) : file_(std::move(file)) {}

    // The next line without its line break (a "\r\n" break counts as one), or nullopt after the
    // last line.
    Result<std::optional<std::string>> next();

private:
    std::mutex mutex_;
    std::shared_ptr<OpenFile> file_;
    std::string buffered_;
    bool at_end_ = false;
};

Result<std::shared_ptr<OpenFile>> open_file(const PathScope& scope, const PathArg& path,
                                            const OpenOptions& options);

} // namespace tarn::platform::extensions
