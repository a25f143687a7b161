#include "shell_sessions/output.hpp"

#include <charconv>

#include <fmt/format.h>

#include "platform/text/ascii.hpp"
#include "shell_sessions/markers.hpp"
#include "shell_sessions/text.hpp"

namespace tarn::shell_sessions {

namespace {

constexpr std::string_view kNoOutput = "(no output)";

// Drops one leading line feed, then line feeds at both ends; marks a lost start.
std::string shape_body(std::string_view body, bool start_lost) {
    if (body.starts_with('\n')) {
        body.remove_prefix(1);
    }
    const auto first = body.find_first_not_of('\n');
    body = first == std::string_view::npos ? std::string_view() : body.substr(first);
    while (body.ends_with('\n')) {
        body.remove_suffix(1);
    }
    if (!start_lost) {
        return std::string(body);
    }
    if (body.empty()) {
        return std::string(kTruncationNotice);
    }
    return fmt::format("{}\n{}", kTruncationNotice, body);
}

std::optional<int> parse_exit_status(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-') || text.starts_with('+')) {
            return std::nullopt;
        }
    }
    int value = 0;
    const auto* end = text.data() + text.size();
    auto [next, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || next != end) {
        return std::nullopt;
    }
    return value;
}

std::string escape_newlines(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        if (c == '\n') {
            escaped += "\\n";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

} // namespace

Result<ShellCommandResult> parse_shell_output_with_truncation(std::string_view raw,
                                                              std::string_view marker_id,
                                                              bool truncated) {
    const std::string normalized = normalize_crlf(raw);
    const std::string needle = completion_needle(marker_id);
    const auto needle_at = normalized.rfind(needle);
    if (needle_at == std::string::npos) {
        return fail("shell session did not emit a completion marker");
    }
    const std::string start = start_marker(marker_id);
    const auto start_at = normalized.rfind(start, needle_at);
    const bool start_lost = start_at == std::string::npos || start_at + start.size() > needle_at;
    if (start_lost && !truncated) {
        return fail("shell session did not emit a start marker");
    }
    const std::string_view text(normalized);
    const auto body_from = start_lost ? 0 : start_at + start.size();
    std::string output = shape_body(text.substr(body_from, needle_at - body_from), start_lost);

    const std::string_view tail = text.substr(needle_at + end_marker(marker_id).size());
    std::string_view line = tail.substr(0, tail.find('\n'));
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    line = platform::text::trim(line);
    if (line.size() < kExitTag.size() || !line.starts_with(kExitTag)) {
        return fail(
            fmt::format("shell session completion marker is missing exit status: tail={} raw={}",
                        platform::text::trim(tail), escape_newlines(normalized)));
    }
    const std::string_view rest = line.substr(kExitTag.size());
    const auto cwd_at = rest.find(kCwdTag);
    if (cwd_at == std::string_view::npos) {
        return fail(fmt::format("shell session completion marker is missing cwd: {}", line));
    }
    const auto status = parse_exit_status(platform::text::trim(rest.substr(0, cwd_at)));
    if (!status) {
        return fail(fmt::format("shell session exit code was not numeric: {}", line));
    }
    if (output.empty()) {
        output = kNoOutput;
    }
    return ShellCommandResult{
        std::move(output), std::string(platform::text::trim(rest.substr(cwd_at + kCwdTag.size()))),
        *status == 0};
}

std::optional<std::string> live_shell_output_snapshot(std::string_view raw,
                                                      std::string_view marker_id, bool truncated) {
    const std::string normalized = normalize_crlf(raw);
    const std::string start = start_marker(marker_id);
    const auto start_at = normalized.rfind(start);
    if (start_at == std::string::npos && !truncated) {
        return std::nullopt;
    }
    const bool start_lost = start_at == std::string::npos;
    std::string_view rest(normalized);
    rest.remove_prefix(start_lost ? 0 : start_at + start.size());
    rest = rest.substr(0, rest.find(end_marker(marker_id)));
    std::string shown = shape_body(rest, start_lost);
    if (is_blank(shown)) {
        return std::nullopt;
    }
    return shown;
}

} // namespace tarn::shell_sessions
