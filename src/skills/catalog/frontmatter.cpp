/*
 * Extracts the name and description from the head of a skill's Markdown text with a small
 * line-based parser. read_skill_head supplies a bounded piece of valid text, split_skill_lines
 * cuts text into views, and parse_skill_frontmatter searches the leading block for its two keys,
 * keeping the fallback for whatever it does not find.
 */
#include "skills/catalog/frontmatter.hpp"

#include <fmt/format.h>

#include "platform/fs/read_file.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::skills::catalog {

namespace {

constexpr std::size_t kHeadBytes = 65'536;

std::string_view strip_quotes(std::string_view value, char quote) {
    while (!value.empty() && value.front() == quote) {
        value.remove_prefix(1);
    }
    while (!value.empty() && value.back() == quote) {
        value.remove_suffix(1);
    }
    return value;
}

} // namespace

// The lines are views into text, so the caller must keep that text alive. "a\r\nb\n" gives "a" and
// "b", a blank line in the middle is kept as an empty view, and empty text gives no lines.
std::vector<std::string_view> split_skill_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        auto line = text.substr(start, end - start);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

SkillFrontmatter parse_skill_frontmatter(std::string_view text, std::string_view fallback_name) {
    SkillFrontmatter found{std::string(fallback_name), ""};
    // The marker must stand at the very first byte and be followed directly by a line feed;
    // otherwise the fallback is returned.
    if (!text.starts_with("---\n")) {
        return found;
    }
    const auto rest = text.substr(4);
    const auto close = rest.find("\n---");
    if (close == std::string_view::npos) {
        return found;
    }
    for (const auto line : split_skill_lines(rest.substr(0, close))) {
        // The first colon splits the line, so "description: Use: now" keeps "Use: now" as its
        // value.
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const auto key = platform::text::trim_unicode_whitespace(line.substr(0, colon));
        auto value = platform::text::trim_unicode_whitespace(line.substr(colon + 1));
        // Double quotes go first, then single ones, so "'a'" inside double quotes becomes a, while
        // the reverse nesting keeps its double quotes.
        value = strip_quotes(strip_quotes(value, '"'), '\'');
        // An empty value leaves the fallback or an earlier value in place; among several filled
        // lines for a key, the last wins.
        if (value.empty()) {
            continue;
        }
        if (key == "name") {
            found.name = value;
        } else if (key == "description") {
            found.description = value;
        }
    }
    return found;
}

Result<std::string> read_skill_head(const std::filesystem::path& file) {
    auto bytes = platform::fs::read_file(file, kHeadBytes);
    if (!bytes) {
        return fail(fmt::format("Failed to read SKILL.md: {}", bytes.error()));
    }
    // The size limit can cut through a multi-byte character, and this replacement keeps the result
    // valid text.
    return platform::text::replace_invalid_utf8(*bytes);
}

} // namespace tarn::skills::catalog
