/*
 * Reads one regular file beneath an already open folder, up to a given size. It opens the file
 * first and then does its checks and the read on that one descriptor, so they all concern the same
 * file even if the name is replaced meanwhile.
 */
#include "skills/installed/file_beneath.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "platform/fs/beneath.hpp"
#include "platform/fs/read_file.hpp"
#include "skills/installed/roots.hpp"

namespace tarn::skills::installed {

Result<std::string> read_file_beneath(int folder, const std::filesystem::path& relative,
                                      std::size_t max_bytes) {
    const auto shown = display_path(relative);
    // Non-blocking, so a FIFO in its place cannot stall the open.
    auto fd = platform::fs::open_beneath(folder, relative, O_RDONLY | O_NONBLOCK);
    if (!fd) {
        // This error gets a message of its own, so that a refused link does not look like a
        // missing file.
        if (fd.error() == std::errc::too_many_symbolic_link_levels) {
            return fail(fmt::format("'{}' is a link, and links are not followed.", shown));
        }
        return fail(fmt::format("Failed to open '{}': {}", shown, fd.error().message()));
    }
    struct stat info {};
    if (::fstat(fd->get(), &info) != 0) {
        return fail(fmt::format("Failed to inspect '{}': {}", shown,
                                std::system_category().message(errno)));
    }
    // Turns away directories, and also the FIFOs that the non-blocking open lets through.
    if (!S_ISREG(info.st_mode)) {
        return fail(fmt::format("'{}' is not a regular file.", shown));
    }
    const auto too_large = fmt::format("'{}' is larger than {} bytes.", shown, max_bytes);
    if (static_cast<std::uint64_t>(info.st_size) > max_bytes) {
        return fail(too_large);
    }
    // One byte past the bound tells a file that grew since its size was taken.
    auto bytes = platform::fs::read_descriptor(fd->get(), max_bytes + 1);
    if (!bytes) {
        return fail(fmt::format("Failed to read '{}': {}", shown, bytes.error()));
    }
    // With a bound of 128,000, up to 128,001 bytes are requested; getting them all means the file
    // is too large.
    if (bytes->size() > max_bytes) {
        return fail(too_large);
    }
    return bytes;
}

} // namespace tarn::skills::installed
