/*
 * Reads files through one descriptor loop that both path-taking functions share. Each opens the
 * file, hands the descriptor to read_descriptor and closes it whether or not the read succeeded.
 */
#include "platform/fs/read_file.hpp"
#include "platform/try.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tarn::platform::fs {

Result<std::string> read_descriptor(int fd, std::size_t max_bytes) {
    std::string content;
    char buffer[64 * 1024];
    while (content.size() < max_bytes) {
        // The last request is cut to what the limit still allows: with max_bytes at 70000, a full
        // first read of 65536 leaves 4464 to ask for.
        const std::size_t wanted = std::min(sizeof buffer, max_bytes - content.size());
        const ssize_t got = ::read(fd, buffer, wanted);
        if (got == 0) {
            break;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(std::strerror(errno));
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
    return content;
}

Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only ENOENT becomes an empty optional; an empty file gives an empty string, so callers
        // can tell the two apart.
        if (errno == ENOENT) {
            return std::optional<std::string>{};
        }
        return fail(std::strerror(errno));
    }
    auto content = read_descriptor(fd, std::numeric_limits<std::size_t>::max());
    ::close(fd);
    TARN_TRY(text, std::move(content));
    return std::optional<std::string>(std::move(text));
}

Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return fail(std::strerror(errno));
    }
    auto content = read_descriptor(fd, max_bytes);
    ::close(fd);
    return content;
}

} // namespace tarn::platform::fs
