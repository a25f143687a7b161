/*
 * Reads one source file through a folder descriptor and gives its text only when every check
 * passes; a failure of any kind looks the same to the caller.
 */
#include "workspace/scan/source_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs/beneath.hpp"
#include "platform/text/utf8.hpp"
#include "workspace/scan/workspace_rules.hpp"

namespace tarn::workspace::scan {

std::optional<std::string> read_source_file(int folder, const std::filesystem::path& relative) {
    // Without O_NONBLOCK, opening a named pipe would wait for a writer before the file type could
    // be checked.
    auto file = platform::fs::open_beneath(folder, relative, O_RDONLY | O_NONBLOCK);
    if (!file) {
        return std::nullopt;
    }
    struct stat info {};
    // Checks the opened descriptor rather than the name, so the answer is about the very file that
    // is read.
    if (::fstat(file->get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) > kMaxReadBytes) {
        return std::nullopt;
    }
    std::string text;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(file->get(), buffer, sizeof buffer);
        if (got == 0) {
            break;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > kMaxReadBytes) {
            return std::nullopt;
        }
    }
    // Checked on the whole text because a character may be split between two reads.
    if (!platform::text::is_valid_utf8(text)) {
        return std::nullopt;
    }
    return text;
}

} // namespace tarn::workspace::scan
