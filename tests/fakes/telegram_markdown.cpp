/*
 * Scans the text once from left to right, jumping from each opening mark past its closing one, and
 * reports the byte offset of the first entity left open. Marks inside an entity are skipped, so
 * entities do not nest.
 */
#include "telegram_markdown.hpp"

#include <fmt/format.h>

namespace tarn::testing {

namespace {

constexpr std::string_view kEntityMarks = "*_`[";
constexpr std::string_view kPre = "```";

std::string unclosed(std::size_t begin) {
    return fmt::format("Can't find end of the entity starting at byte offset {}", begin);
}

} // namespace

std::optional<std::string> markdown_entity_error(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const char mark = text[at];
        if (mark == '\\' && at + 1 < text.size() && kEntityMarks.contains(text[at + 1])) {
            at += 2;
            continue;
        }
        if (!kEntityMarks.contains(mark)) {
            ++at;
            continue;
        }
        const std::size_t begin = at;
        // Tested before the single backtick, which would otherwise take the first two of the three
        // as an empty entity.
        if (text.substr(at).starts_with(kPre)) {
            const auto end = text.find(kPre, at + kPre.size());
            if (end == std::string_view::npos) {
                return unclosed(begin);
            }
            at = end + kPre.size();
            continue;
        }
        const auto end = text.find(mark == '[' ? ']' : mark, at + 1);
        if (end == std::string_view::npos) {
            return unclosed(begin);
        }
        at = end + 1;
        // In "[a](b" the bracket closes at 2, the "(" at 3 does not, and the offset reported is 0,
        // where the link began.
        if (mark == '[' && at < text.size() && text[at] == '(') {
            const auto url_end = text.find(')', at);
            if (url_end == std::string_view::npos) {
                return unclosed(begin);
            }
            at = url_end + 1;
        }
    }
    return std::nullopt;
}

} // namespace tarn::testing
