/*
 * Repeats write until the view is empty, cutting what was written off its front: if 3 of 10 bytes
 * go out, the next call gets the last 7.
 */
#include "platform/fs/write_descriptor.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tarn::platform::fs {

Status write_descriptor(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(std::system_category().message(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

} // namespace tarn::platform::fs
