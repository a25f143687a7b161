/*
 * Cuts the log to the kept length, writes the new bytes there and flushes them, then flushes the
 * folder if the log was just created. The failure text is held until the log has been cut back,
 * and only then returned.
 */
#include "platform/fs/append_synced.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "platform/fs/unique_fd.hpp"
#include "platform/fs/write_descriptor.hpp"

namespace tarn::platform::fs {

namespace {

std::optional<std::string> append_at(int fd, off_t keep, std::string_view bytes) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return std::strerror(errno);
    }
    if (info.st_size != keep && ::ftruncate(fd, keep) != 0) {
        return std::strerror(errno);
    }
    // The log is opened without O_APPEND, so its offset starts at 0 and ftruncate does not move
    // it.
    if (::lseek(fd, keep, SEEK_SET) < 0) {
        return std::strerror(errno);
    }
    if (auto written = write_descriptor(fd, bytes); !written) {
        return written.error();
    }
    if (::fdatasync(fd) != 0) {
        return std::strerror(errno);
    }
    return std::nullopt;
}

} // namespace

Status append_synced(const std::filesystem::path& path, std::uintmax_t keep,
                     std::string_view bytes) {
    UniqueFd log(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    // errno belongs to the open just above, so it is read before any other call can change it.
    const bool created = !log.valid() && errno == ENOENT;
    if (created) {
        // With O_EXCL, a log that someone else creates between the two opens gives EEXIST instead
        // of being cut.
        log = UniqueFd(
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    }
    if (!log.valid()) {
        return fail(std::strerror(errno));
    }
    const auto start = static_cast<off_t>(keep);
    auto failure = append_at(log.get(), start, bytes);
    if (!failure && created) {
        UniqueFd folder(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder.valid() || ::fsync(folder.get()) != 0) {
            failure = std::strerror(errno);
        }
    }
    if (failure) {
        (void)::ftruncate(log.get(), start);
        return fail(std::move(*failure));
    }
    return {};
}

} // namespace tarn::platform::fs
