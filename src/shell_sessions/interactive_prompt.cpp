#include "shell_sessions/interactive_prompt.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/text/ascii.hpp"
#include "shell_sessions/markers.hpp"
#include "shell_sessions/text.hpp"

namespace tarn::shell_sessions {

namespace {

constexpr std::array<std::string_view, 12> kPromptEndings = {
    "(y/n)",     "[y/n]",     "(y/n):",    "[y/n]:",      "(yes/no)",  "[yes/no]",
    "(yes/no):", "[yes/no]:", "password:", "passphrase:", "username:", "login:"};

constexpr std::size_t kRecentLines = 20;
constexpr std::size_t kPromptTail = 1024;

std::string_view trim_end(std::string_view text) {
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

bool waits_for_input(std::string_view last_line) {
    const std::string line = platform::text::ascii_lower(platform::text::trim(last_line));
    if (line.find("press any key") != std::string::npos) {
        return true;
    }
    for (const auto ending : kPromptEndings) {
        if (line.ends_with(ending)) {
            return true;
        }
    }
    return false;
}

} // namespace

bool last_line_may_wait_for_input(std::string_view raw) {
    // A question waiting for input ends the output; the tail alone is looked at, so a long
    // stream without line breaks costs the same at every read.
    const std::string_view tail = raw.substr(raw.size() - std::min(raw.size(), kPromptTail));
    const std::string_view text = trim_end(tail);
    const auto last_break = text.find_last_of("\r\n");
    return waits_for_input(last_break == std::string_view::npos ? text
                                                                : text.substr(last_break + 1));
}

std::optional<std::string> interactive_prompt_error(std::string_view raw,
                                                    std::string_view completion_needle) {
    if (raw.find(completion_needle) != std::string_view::npos) {
        return std::nullopt;
    }
    std::string text = normalize_crlf(raw);
    std::replace(text.begin(), text.end(), '\r', '\n');
    std::string_view recent(text);
    if (const auto start = recent.rfind(kStartMarkerPrefix); start != std::string_view::npos) {
        recent.remove_prefix(start + kStartMarkerPrefix.size());
    }
    recent = trim_end(recent);
    if (recent.empty()) {
        return std::nullopt;
    }
    const auto last_break = recent.rfind('\n');
    const auto last_line =
        last_break == std::string_view::npos ? recent : recent.substr(last_break + 1);
    if (!waits_for_input(last_line)) {
        return std::nullopt;
    }
    std::vector<std::string_view> lines;
    std::size_t from = recent.size();
    while (lines.size() < kRecentLines) {
        const auto at = from == 0 ? std::string_view::npos : recent.rfind('\n', from - 1);
        const auto begin = at == std::string_view::npos ? 0 : at + 1;
        lines.insert(lines.begin(), recent.substr(begin, from - begin));
        if (at == std::string_view::npos) {
            break;
        }
        from = at;
    }
    const std::string joined = fmt::format("{}", fmt::join(lines, "\n"));
    return fmt::format(
        "Command stopped because it appears to be waiting for interactive input. Rerun it with "
        "explicit non-interactive flags or provide the choice in the command.\n\nRecent "
        "output:\n{}",
        platform::text::trim(joined));
}

} // namespace tarn::shell_sessions
