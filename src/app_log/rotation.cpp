/*
 * Limits the log's growth by size, keeping a single older generation beside it.
 */
#include "app_log/rotation.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tarn::app_log {

Status rotate_if_due(const std::filesystem::path& log_path) {
    struct stat current {};
    // A size of exactly 10,485,760 bytes rotates, one byte less does not.
    if (::stat(log_path.c_str(), &current) != 0 ||
        static_cast<std::uintmax_t>(current.st_size) < kRotationThresholdBytes) {
        return {};
    }
    auto rotated = log_path;
    // Swapping just the last path component keeps the rotated file in the log's own directory, so
    // the rename stays a plain move.
    rotated.replace_filename("app.log.1");
    if (struct stat previous{}; ::stat(rotated.c_str(), &previous) == 0) {
        if (::unlink(rotated.c_str()) != 0) {
            return fail(fmt::format("Failed to remove rotated app log: {}", std::strerror(errno)));
        }
    }
    if (std::rename(log_path.c_str(), rotated.c_str()) != 0) {
        return fail(fmt::format("Failed to rotate app log: {}", std::strerror(errno)));
    }
    return {};
}

} // namespace tarn::app_log
