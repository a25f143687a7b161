/*
 * Turns a glob into components and tests single names against them. Compiling checks the syntax
 * once and keeps the text as written, noting whether it holds a wildcard; matching then interprets
 * that text anew for each name. The matcher relies on the earlier check: it looks for the end of a
 * set without handling an unclosed one, so text must pass through compile before it reaches
 * match_from.
 */
#include "workspace/files/glob_pattern.hpp"

#include "platform/text/unicode.hpp"
#include "platform/try.hpp"

namespace tarn::workspace::files {

namespace {

using platform::text::next_utf8_char;

// The end of the set that opens at `open` (just past its "]"), or npos when it is not closed.
std::size_t set_end(std::string_view text, std::size_t open) {
    std::size_t at = open + 1;
    if (at < text.size() && (text[at] == '!' || text[at] == '^')) {
        ++at;
    }
    // A "]" first in the set is a member.
    if (at < text.size() && text[at] == ']') {
        ++at;
    }
    // For "[!]a]" the search starts at index 3, behind the "!" and the member "]", finds the "]"
    // at 4 and returns 5.
    const std::size_t close = text.find(']', at);
    return close == std::string_view::npos ? close : close + 1;
}

bool set_contains(std::string_view set, char32_t c) {
    // `set` is the text between "[" and "]".
    bool negated = false;
    if (!set.empty() && (set.front() == '!' || set.front() == '^')) {
        negated = true;
        set.remove_prefix(1);
    }
    bool found = false;
    while (!set.empty()) {
        const auto low = next_utf8_char(set);
        set.remove_prefix(low.length);
        char32_t high = low.code_point;
        // "a-z" is a range; a "-" last in the set is itself.
        if (set.size() >= 2 && set.front() == '-') {
            set.remove_prefix(1);
            const auto upper = next_utf8_char(set);
            set.remove_prefix(upper.length);
            high = upper.code_point;
        }
        // Both ends are included, and a reversed range such as "z-a" holds no character. The loop
        // runs on after a hit, as negation is applied only to the final answer.
        found = found || (c >= low.code_point && c <= high);
    }
    return found != negated;
}

bool match_from(std::string_view pattern, std::string_view name) {
    while (!pattern.empty()) {
        if (pattern.front() == '*') {
            pattern.remove_prefix(1);
            // Tries the rest of the pattern at each character boundary, the shortest run first:
            // "*.c" on "a.c" fails with nothing skipped, then succeeds with "a" skipped. The end
            // of the name is tried too, so a trailing "*" matches an empty rest.
            for (std::size_t skip = 0;;) {
                if (match_from(pattern, name.substr(skip))) {
                    return true;
                }
                if (skip >= name.size()) {
                    return false;
                }
                skip += next_utf8_char(name.substr(skip)).length;
            }
        }
        if (name.empty()) {
            return false;
        }
        const auto c = next_utf8_char(name);
        if (pattern.front() == '?') {
            pattern.remove_prefix(1);
        } else if (pattern.front() == '[') {
            const std::size_t end = set_end(pattern, 0);
            // `end` counts both brackets: for "[ab]" it is 4, so two characters from index 1 are
            // the set's inside.
            if (!set_contains(pattern.substr(1, end - 2), c.code_point)) {
                return false;
            }
            pattern.remove_prefix(end);
        } else {
            const auto p = next_utf8_char(pattern);
            if (p.code_point != c.code_point || p.length != c.length) {
                return false;
            }
            pattern.remove_prefix(p.length);
        }
        name.remove_prefix(c.length);
    }
    return name.empty();
}

} // namespace

Result<GlobComponent> GlobComponent::compile(std::string_view text) {
    GlobComponent component;
    component.text_ = std::string(text);
    if (text == "**") {
        component.recursive_ = true;
        component.literal_ = false;
        return component;
    }
    for (std::size_t at = 0; at < text.size(); ++at) {
        // Going byte by byte is enough, since UTF-8 has no ASCII bytes inside a longer character.
        const char c = text[at];
        if (c == '*') {
            if (at + 1 < text.size() && text[at + 1] == '*') {
                return fail("wildcards are either regular `*` or recursive `**`");
            }
            component.literal_ = false;
        } else if (c == '?') {
            component.literal_ = false;
        } else if (c == '[') {
            const std::size_t end = set_end(text, at);
            if (end == std::string_view::npos) {
                return fail("invalid range pattern");
            }
            component.literal_ = false;
            // The loop's increment then lands just past the "]", so wildcards inside a set are
            // plain members and "[**]" compiles.
            at = end - 1;
        }
    }
    return component;
}

bool GlobComponent::matches(std::string_view name) const {
    if (literal_) {
        return name == text_;
    }
    return match_from(text_, name);
}

// The first component that fails ends the compilation with its error. An empty pattern, or one of
// slashes alone, succeeds with no components, so callers must check for that before indexing.
Result<std::vector<GlobComponent>> compile_glob(std::string_view pattern) {
    std::vector<GlobComponent> components;
    while (!pattern.empty()) {
        const std::size_t slash = pattern.find('/');
        const std::string_view piece = pattern.substr(0, slash);
        if (!piece.empty()) {
            TARN_TRY(component, GlobComponent::compile(piece));
            components.push_back(std::move(component));
        }
        if (slash == std::string_view::npos) {
            break;
        }
        pattern.remove_prefix(slash + 1);
    }
    return components;
}

} // namespace tarn::workspace::files
