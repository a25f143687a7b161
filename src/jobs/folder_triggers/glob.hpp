#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn::jobs::folder_triggers {

// A glob pattern matched against a whole relative path. "?" is one character and "*" any run
// of characters, "/" and leading dots included; "**" as a whole component is any run of whole
// components, none included; "[…]" and "[!…]" are sets of characters and ranges. Invalid:
// "**" inside a component, three or more "*" in a row, a "[" without its "]".
class GlobPattern {
public:
    static std::optional<GlobPattern> compile(std::string_view pattern);

    bool matches(std::string_view path) const;
    // The path already decoded into code points.
    bool matches(std::u32string_view path) const;

    struct Range {
        char32_t low;
        char32_t high;
    };
    enum class Kind { Literal, AnyOne, AnyRun, AnyFolders, Set };
    struct Token {
        Kind kind = Kind::Literal;
        char32_t literal = 0;
        bool negated = false;
        std::vector<Range> ranges;
    };

private:
    std::vector<Token> tokens_;
    bool matches_everything_ = false;
};

// A user's pattern: trimmed first; blank or invalid never matches; one that starts with "**/"
// and does not match is tried again without that prefix.
class GlobRule {
public:
    explicit GlobRule(std::string_view pattern);
    bool matches(std::string_view path) const;
    bool matches(std::u32string_view path) const;

private:
    std::optional<GlobPattern> pattern_;
    std::optional<GlobPattern> without_prefix_;
};

bool glob_matches(std::string_view pattern, std::string_view path);

// The code points of a UTF-8 text; ill-formed bytes become U+FFFD.
std::u32string code_points(std::string_view text);

} // namespace tarn::jobs::folder_triggers
