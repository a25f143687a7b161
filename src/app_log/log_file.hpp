#pragma once

#include "platform/result.hpp"

#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>

namespace tarn::app_log {

// Where the application log's bytes go. Errors carry the operating system's text.
class LogFile {
public:
    virtual ~LogFile() = default;
    virtual Status write_all(std::string_view bytes) = 0;
    virtual Status flush() = 0;
};

// A file opened for appending behind a small write buffer.
class BufferedLogFile final : public LogFile {
public:
    static constexpr std::size_t kBufferCapacity = 1024;

    // Creates the file when missing (permission bits 0666 before the umask).
    static Result<std::unique_ptr<BufferedLogFile>>
    open_for_append(const std::filesystem::path& path);

    ~BufferedLogFile() override;
    BufferedLogFile(const BufferedLogFile&) = delete;
    BufferedLogFile& operator=(const BufferedLogFile&) = delete;

    Status write_all(std::string_view bytes) override;
    // On failure the unwritten bytes are dropped, so the next entry starts clean.
    Status flush() override;

private:
    explicit BufferedLogFile(int descriptor);
    Status write_through(std::string_view bytes);

    int descriptor_;
    std::array<char, kBufferCapacity> buffer_{};
    std::size_t buffered_ = 0;
};

} // namespace tarn::app_log
