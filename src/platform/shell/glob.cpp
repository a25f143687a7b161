#include "platform/shell/glob.hpp"

#include <cstddef>
#include <optional>

namespace tarn::platform::shell {

namespace {

// Linear wildcard matching with one backtrack point: on a mismatch the latest star takes one
// more element. Correct for patterns whose non-star elements each match exactly one element.
template <class IsStar, class Matches>
bool wildcard_match(std::size_t pattern_size, std::size_t text_size, IsStar is_star,
                    Matches matches) {
    std::size_t p = 0;
    std::size_t t = 0;
    std::optional<std::size_t> star;
    std::size_t star_text = 0;
    while (t < text_size) {
        if (p < pattern_size && is_star(p)) {
            star = p++;
            star_text = t;
        } else if (p < pattern_size && matches(p, t)) {
            ++p;
            ++t;
        } else if (star) {
            p = *star + 1;
            t = ++star_text;
        } else {
            return false;
        }
    }
    while (p < pattern_size && is_star(p)) {
        ++p;
    }
    return p == pattern_size;
}

} // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
    return wildcard_match(
        pattern.size(), text.size(), [&](std::size_t p) { return pattern[p] == '*'; },
        [&](std::size_t p, std::size_t t) { return pattern[p] == '?' || pattern[p] == text[t]; });
}

bool glob_match_segments(std::span<const std::string> pattern,
                         std::span<const std::string> segments) {
    return wildcard_match(
        pattern.size(), segments.size(), [&](std::size_t p) { return pattern[p] == "**"; },
        [&](std::size_t p, std::size_t s) { return glob_match(pattern[p], segments[s]); });
}

} // namespace tarn::platform::shell
