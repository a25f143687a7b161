/*
 * Gathers the newest part of the access log, across its rotations and within a byte budget, for
 * parse_vuvaviz_metrics. Files are listed oldest first, read from the newest backwards until the
 * budget is spent, then joined in time order again. A failed read ends the gathering as a failed
 * Result, which collect_vuvaviz_metrics turns into an empty log.
 */
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "containers/egress_proxy/metrics.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::containers::egress_proxy {

namespace fs = std::filesystem;

namespace {

struct LogFile {
    fs::path path;
    std::optional<fs::file_time_type> modified;
};

// "access.log" and "access.log.1" match, "access.log-old" does not; a name that is not valid UTF-8
// is passed over.
bool is_log_name(const fs::path& name) {
    const std::string& text = name.native();
    return platform::text::is_valid_utf8(text) &&
           (text == "access.log" || text.starts_with("access.log."));
}

// Oldest first; a file whose time cannot be read before all others.
Result<std::vector<LogFile>> list_log_files(const fs::path& log_dir) {
    std::error_code error;
    fs::directory_iterator entries(log_dir, error);
    if (error) {
        return fail(fmt::format("Failed to read Vuvaviz log directory: {}", error.message()));
    }
    std::vector<LogFile> files;
    for (const fs::directory_entry& entry : entries) {
        if (!is_log_name(entry.path().filename())) {
            continue;
        }
        std::error_code time_error;
        const auto modified = entry.last_write_time(time_error);
        files.push_back({entry.path(), time_error ? std::nullopt : std::optional(modified)});
    }
    // An empty optional compares less than any time, which puts undated files first and so makes
    // them the last to be read. Equal times keep the directory's order.
    std::stable_sort(files.begin(), files.end(),
                     [](const LogFile& a, const LogFile& b) { return a.modified < b.modified; });
    return files;
}

std::string system_error_text() {
    return std::strerror(errno);
}

// The last `budget` bytes of the file.
Result<std::string> read_file_tail(const fs::path& path, std::size_t budget) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return fail(fmt::format("Failed to read Vuvaviz metrics: {}", system_error_text()));
    }
    std::error_code error;
    const auto length = fs::file_size(path, error);
    if (error) {
        return fail(fmt::format("Failed to inspect Vuvaviz metrics: {}", error.message()));
    }
    // With a length of 5000 and a budget of 2000, reading starts at byte 3000, which may be in the
    // middle of a line or of a UTF-8 character.
    if (length > budget) {
        in.seekg(static_cast<std::streamoff>(length - budget));
        if (!in) {
            return fail(fmt::format("Failed to read Vuvaviz metrics: {}", system_error_text()));
        }
    }
    std::string bytes(std::min<std::uintmax_t>(length, budget), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) {
        return fail(fmt::format("Failed to decode Vuvaviz metrics: {}", system_error_text()));
    }
    // A file that shrank after its size was taken yields fewer bytes without setting bad(); this
    // cuts off the zero bytes left unfilled.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

} // namespace

Result<std::string> read_vuvaviz_log_tail(const fs::path& log_dir, std::size_t budget) {
    TARN_TRY(files, list_log_files(log_dir));
    std::vector<std::string> kept;
    for (auto file = files.rbegin(); file != files.rend() && budget > 0; ++file) {
        TARN_TRY(bytes, read_file_tail(file->path, budget));
        std::string text = platform::text::replace_invalid_utf8(bytes);
        // The repaired text may be longer than the bytes read; the min keeps the unsigned budget
        // from wrapping below zero.
        budget -= std::min(budget, text.size());
        kept.push_back(std::move(text));
    }
    std::string joined;
    for (auto text = kept.rbegin(); text != kept.rend(); ++text) {
        // The line feed keeps an unfinished last line of an older file from running into the first
        // record of the next.
        if (text != kept.rbegin()) {
            joined += '\n';
        }
        joined += *text;
    }
    return joined;
}

VuvavizMetrics collect_vuvaviz_metrics(const OptionalApp& app, std::uint64_t protected_bots) {
    std::string log;
    if (auto log_dir = vuvaviz_log_dir(app)) {
        log = read_vuvaviz_log_tail(*log_dir, kVuvavizLogBudget).value_or("");
    }
    return parse_vuvaviz_metrics(log, protected_bots);
}

} // namespace tarn::containers::egress_proxy
