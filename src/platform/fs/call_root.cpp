/*
 * Opens an absolute folder path from "/" downwards without following links, and keeps the
 * descriptor for all copies of the root to share.
 */
#include "platform/fs/call_root.hpp"

#include <fcntl.h>

#include <cerrno>
#include <string>

namespace tarn::platform::fs {

namespace stdfs = std::filesystem;

CallRoot::CallRoot(stdfs::path path, UniqueFd fd)
    : path_(std::move(path)), fd_(std::make_shared<const UniqueFd>(std::move(fd))) {}

SysResult<CallRoot> CallRoot::open(const stdfs::path& resolved) {
    if (!resolved.is_absolute()) {
        return std::unexpected(std::error_code(EINVAL, std::generic_category()));
    }
    UniqueFd top(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!top.valid()) {
        return std::unexpected(std::error_code(errno, std::generic_category()));
    }
    // "/a/b" is opened as "a/b" beneath "/", so the link check covers every name in it; "/" itself
    // leaves an empty path, which opens the top folder.
    auto folder = open_beneath(top.get(), resolved.relative_path(), O_PATH | O_DIRECTORY);
    if (!folder) {
        return std::unexpected(folder.error());
    }
    return CallRoot(resolved, std::move(*folder));
}

stdfs::path CallRoot::descriptor_path() const {
    return stdfs::path("/proc/self/fd") / std::to_string(fd());
}

} // namespace tarn::platform::fs
