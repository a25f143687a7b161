/*
 * Converts between a pid file's contents and a number. The reader takes the file's text through a
 * UTF-8 check into the parser, which is also used for the pid column of the process table, so a
 * recorded pid and a listed one are compared after the same strict reading.
 */
#include "local_ai/pid_file.hpp"

#include <charconv>
#include <string>
#include <system_error>

#include "local_ai/paths.hpp"
#include "platform/fs/atomic_write.hpp"
#include "platform/fs/read_file.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::local_ai {

std::optional<std::uint32_t> parse_managed_pid(std::string_view text) {
    text = platform::text::trim_unicode_whitespace(text);
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    // The empty test has to come first, because front() on an empty view is undefined. Requiring a
    // digit here also refuses a second sign, as in "++5".
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    std::uint32_t pid = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
    // Both tests are needed: 4294967296 stops at the end but is out of range, while "12x" parses
    // as 12 and stops early.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return pid;
}

std::optional<std::uint32_t> read_managed_pid(const std::filesystem::path& file) {
    auto text = platform::fs::read_file(file, 64);
    if (!text || !platform::text::is_valid_utf8(*text)) {
        return std::nullopt;
    }
    return parse_managed_pid(*text);
}

void write_provider_managed_pid(LocalAIProviderType kind, std::optional<std::uint32_t> pid) {
    if (!pid) {
        return;
    }
    const auto file = managed_pid_path(kind);
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    (void)platform::fs::write_file_atomic(file, std::to_string(*pid));
}

} // namespace tarn::local_ai
