/*
 * Appends log bytes to a file through a small in-memory buffer. Small writes gather there until
 * the next one would not fit, or until a flush or the destructor sends them on; write_through does
 * the actual system calls.
 */
#include "app_log/log_file.hpp"
#include "platform/try.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarn::app_log {

namespace {

std::string system_error_text(int error) {
    return std::strerror(error);
}

} // namespace

Result<std::unique_ptr<BufferedLogFile>>
BufferedLogFile::open_for_append(const std::filesystem::path& path) {
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        return fail(system_error_text(errno));
    }
    return std::unique_ptr<BufferedLogFile>(new BufferedLogFile(descriptor));
}

BufferedLogFile::BufferedLogFile(int descriptor) : descriptor_(descriptor) {}

BufferedLogFile::~BufferedLogFile() {
    (void)flush();
    ::close(descriptor_);
}

Status BufferedLogFile::write_all(std::string_view bytes) {
    // With 1000 bytes waiting, 24 more still fit, while 100 more make 1100 and send the 1000 out
    // first. Blocks of 1024 bytes or more skip the buffer, and order holds because nothing is left
    // waiting by then.
    if (buffered_ + bytes.size() > buffer_.size()) {
        TARN_CHECK(flush());
    }
    if (bytes.size() >= buffer_.size()) {
        return write_through(bytes);
    }
    std::memcpy(buffer_.data() + buffered_, bytes.data(), bytes.size());
    buffered_ += bytes.size();
    return {};
}

Status BufferedLogFile::flush() {
    const std::string_view pending(buffer_.data(), buffered_);
    // Reset before the write so that a failure cannot leave old bytes behind; the view still
    // covers them.
    buffered_ = 0;
    return write_through(pending);
}

Status BufferedLogFile::write_through(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(system_error_text(errno));
        }
        // A write may take only part of the bytes, so the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

} // namespace tarn::app_log
