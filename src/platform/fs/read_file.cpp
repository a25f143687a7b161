#include "platform/fs/read_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarn::platform::fs {

Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return std::optional<std::string>{};
        }
        return fail(std::strerror(errno));
    }
    std::string content;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0) {
            break;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            ::close(fd);
            return fail(std::strerror(error));
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return std::optional<std::string>(std::move(content));
}

} // namespace tarn::platform::fs
