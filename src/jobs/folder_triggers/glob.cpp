/*
 * Compiles glob patterns into tokens and matches them against whole paths, both as code points, so
 * that one character is one step whatever its UTF-8 length. Compiling rejects malformed patterns
 * with an empty optional. Matching fills a table row per token, from the last token to the first,
 * so the time grows with tokens times path length and there is no backtracking. The rule class on
 * top trims the user's pattern and holds up to two compiled patterns, either of which may match.
 */
#include "jobs/folder_triggers/glob.hpp"

#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::jobs::folder_triggers {

namespace {

using Kind = GlobPattern::Kind;
using Token = GlobPattern::Token;

Token token_of(Kind kind, char32_t literal = 0) {
    Token token;
    token.kind = kind;
    token.literal = literal;
    return token;
}

bool in_set(const Token& set, char32_t c) {
    bool found = false;
    for (const auto& range : set.ranges) {
        if (c >= range.low && c <= range.high) {
            found = true;
            break;
        }
    }
    // Negation flips the result: "[!a]" against "b" finds nothing, and so matches.
    return found != set.negated;
}

// The set opening at `at` ("["); moves `at` past its "]". None when it never closes.
std::optional<Token> read_set(const std::u32string& pattern, std::size_t& at) {
    Token set = token_of(Kind::Set);
    std::size_t i = at + 1;
    if (i < pattern.size() && pattern[i] == U'!') {
        set.negated = true;
        ++i;
    }
    // A "]" directly after "[" or "[!" is an ordinary member, so "[]a]" is the set of "]" and "a".
    bool first = true;
    while (i < pattern.size()) {
        const char32_t c = pattern[i];
        if (c == U']' && !first) {
            at = i + 1;
            return set;
        }
        first = false;
        // "[a-c]" becomes one range and skips three characters. In "[a-]" the dash comes right
        // before the closing bracket, so "a" and "-" are two single members.
        if (i + 2 < pattern.size() && pattern[i + 1] == U'-' && pattern[i + 2] != U']') {
            set.ranges.push_back({c, pattern[i + 2]});
            i += 3;
        } else {
            set.ranges.push_back({c, c});
            ++i;
        }
    }
    return std::nullopt;
}

} // namespace

std::u32string code_points(std::string_view text) {
    std::u32string out;
    // A code point takes at least one byte, so the byte length is always enough room.
    out.reserve(text.size());
    while (!text.empty()) {
        const auto next = platform::text::next_utf8_char(text);
        out.push_back(next.code_point);
        text.remove_prefix(next.length);
    }
    return out;
}

std::optional<GlobPattern> GlobPattern::compile(std::string_view text) {
    const std::u32string pattern = code_points(text);
    GlobPattern compiled;
    auto& tokens = compiled.tokens_;
    for (std::size_t at = 0; at < pattern.size();) {
        const char32_t c = pattern[at];
        if (c == U'*') {
            std::size_t stars = 0;
            while (at + stars < pattern.size() && pattern[at + stars] == U'*') {
                ++stars;
            }
            if (stars >= 3) {
                return std::nullopt;
            }
            const std::size_t after = at + stars;
            if (stars == 1) {
                tokens.push_back(token_of(Kind::AnyRun));
                at = after;
                continue;
            }
            const bool starts_component = at == 0 || pattern[at - 1] == U'/';
            const bool ends_component = after == pattern.size() || pattern[after] == U'/';
            if (!starts_component || !ends_component) {
                return std::nullopt;
            }
            if (after == pattern.size()) {
                tokens.push_back(token_of(Kind::AnyRun));
                at = after;
            } else {
                if (tokens.empty() || tokens.back().kind != Kind::AnyFolders) {
                    tokens.push_back(token_of(Kind::AnyFolders));
                }
                at = after + 1;
            }
        } else if (c == U'?') {
            tokens.push_back(token_of(Kind::AnyOne));
            ++at;
        } else if (c == U'[') {
            auto set = read_set(pattern, at);
            if (!set) {
                return std::nullopt;
            }
            tokens.push_back(std::move(*set));
        } else {
            tokens.push_back(token_of(Kind::Literal, c));
            ++at;
        }
    }
    compiled.matches_everything_ = tokens.size() == 1 && tokens.front().kind == Kind::AnyFolders;
    return compiled;
}

bool GlobPattern::matches(std::string_view text) const {
    return matches(code_points(text));
}

bool GlobPattern::matches(std::u32string_view path) const {
    if (matches_everything_) {
        return true;
    }
    const std::size_t n = path.size();
    // next[i]: the tokens after the current one match path[i..]. Rows are reused per thread.
    thread_local std::vector<char> next;
    thread_local std::vector<char> current;
    next.assign(n + 1, 0);
    current.assign(n + 1, 0);
    // After the last token only the empty rest of the path matches. For "a*" on "abc" the row
    // starts as 0,0,0,1; the "*" turns it into 1,1,1,1; "a" then holds at position 0 only, so the
    // path matches.
    next[n] = 1;
    for (std::size_t t = tokens_.size(); t-- > 0;) {
        const Token& token = tokens_[t];
        bool folders_from_here = false;
        // Runs from the end to the start because a run reads current[i + 1], which must already
        // belong to this token and not be left over from an earlier row.
        for (std::size_t i = n + 1; i-- > 0;) {
            bool ok = false;
            switch (token.kind) {
            case Kind::Literal:
                ok = i < n && path[i] == token.literal && next[i + 1];
                break;
            case Kind::AnyOne:
                ok = i < n && next[i + 1];
                break;
            case Kind::Set:
                ok = i < n && in_set(token, path[i]) && next[i + 1];
                break;
            case Kind::AnyRun:
                ok = next[i] || (i < n && current[i + 1]);
                break;
            case Kind::AnyFolders:
                // None, or a run that ends with "/".
                folders_from_here = folders_from_here || (i < n && path[i] == U'/' && next[i + 1]);
                ok = next[i] || folders_from_here;
                break;
            }
            current[i] = ok ? 1 : 0;
        }
        // The finished row becomes the input for the token before it; the old one is overwritten
        // in the next pass.
        std::swap(next, current);
    }
    return next[0] != 0;
}

GlobRule::GlobRule(std::string_view pattern) {
    const auto trimmed = platform::text::trim_unicode_whitespace(pattern);
    // Both patterns stay empty, so matches() returns false for every path.
    if (trimmed.empty()) {
        return;
    }
    pattern_ = GlobPattern::compile(trimmed);
    if (trimmed.size() >= 3 && trimmed.starts_with("**/")) {
        // Cutting three bytes is right for any text, as the prefix is ASCII.
        without_prefix_ = GlobPattern::compile(trimmed.substr(3));
    }
}

bool GlobRule::matches(std::string_view path) const {
    // Decodes once for both patterns; callers testing many rules on one path can decode it
    // themselves and use the other overload.
    return matches(code_points(path));
}

bool GlobRule::matches(std::u32string_view path) const {
    return (pattern_ && pattern_->matches(path)) ||
           (without_prefix_ && without_prefix_->matches(path));
}

bool glob_matches(std::string_view pattern, std::string_view path) {
    return GlobRule(pattern).matches(path);
}

} // namespace tarn::jobs::folder_triggers
