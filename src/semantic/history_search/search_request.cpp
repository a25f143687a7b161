#include "semantic/history_search/search_request.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "platform/json/variant.hpp"
#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::semantic::history_search {

namespace {

namespace text = platform::text;

constexpr std::size_t kDefaultLimit = 20;
constexpr std::size_t kDefaultCandidateLimit = 80;
constexpr std::int64_t kMaxLimit = 500;
// What SQLite can take: an expression tree at most 1000 deep, LIKE patterns of 50,000 bytes.
constexpr std::size_t kMaxTokens = 256;
constexpr std::size_t kMaxTokenChars = 1000;

// A prefix phrase of FTS5: the word quoted, inner quotes doubled, then "*".
std::string prefix_phrase(std::string_view word) {
    std::string phrase = "\"";
    for (const char c : word) {
        phrase += c;
        if (c == '"') {
            phrase += '"';
        }
    }
    phrase += "\"*";
    return phrase;
}

std::optional<std::string> fts_term(std::string_view token) {
    const auto stars = std::count(token.begin(), token.end(), '*');
    if (stars == 0) {
        return prefix_phrase(token);
    }
    if (stars == 1 && token.back() == '*' && token.size() >= 2) {
        return prefix_phrase(token.substr(0, token.size() - 1));
    }
    return std::nullopt;
}

std::string like_pattern(std::string_view token) {
    std::string pattern = "%";
    for (const char c : token) {
        if (c == '%' || c == '_' || c == '\\') {
            pattern += '\\';
            pattern += c;
        } else if (c == '*') {
            if (pattern.back() != '%') {
                pattern += '%';
            }
        } else {
            pattern += c;
        }
    }
    if (pattern.back() != '%') {
        pattern += '%';
    }
    return pattern;
}

bool only_stars(std::string_view piece) {
    return std::all_of(piece.begin(), piece.end(), [](char c) { return c == '*'; });
}

std::vector<SearchToken> search_tokens(std::string_view query) {
    std::vector<SearchToken> tokens;
    std::unordered_set<std::string> seen;
    const std::string normalized = normalize_search_text(query);
    for (const std::string_view word : text::split_unicode_whitespace(normalized)) {
        if (tokens.size() == kMaxTokens) {
            break;
        }
        const std::string_view piece = text::first_chars(word, kMaxTokenChars).text;
        if (piece.empty() || only_stars(piece) ||
            !seen.insert(text::to_unicode_lower(piece)).second) {
            continue;
        }
        tokens.push_back({std::string(piece), like_pattern(piece), fts_term(piece)});
    }
    return tokens;
}

std::optional<std::string> fts_query(const std::vector<SearchToken>& tokens) {
    std::optional<std::string> joined;
    for (const auto& token : tokens) {
        if (!token.fts_term) {
            continue;
        }
        joined = joined ? *joined + " AND " + *token.fts_term : *token.fts_term;
    }
    return joined;
}

// Trimmed values, blanks and repeats dropped; with `allowed`, only those values.
std::vector<std::string> clean_list(const std::vector<std::string>& values,
                                    std::span<const std::string_view> allowed = {}) {
    std::vector<std::string> kept;
    for (const auto& value : values) {
        std::string trimmed(text::trim_unicode_whitespace(value));
        const bool known =
            allowed.empty() || std::find(allowed.begin(), allowed.end(), trimmed) != allowed.end();
        if (!trimmed.empty() && known &&
            std::find(kept.begin(), kept.end(), trimmed) == kept.end()) {
            kept.push_back(std::move(trimmed));
        }
    }
    return kept;
}

constexpr bool kept_in_search_text(char32_t code_point) {
    return code_point == U'*' || text::is_unicode_alphanumeric(code_point);
}

// kept_in_search_text of each ASCII character: texts are mostly ASCII, whose bytes are looked up
// without decoding them.
constexpr std::array<bool, 0x80> kKeptAscii = [] {
    std::array<bool, 0x80> kept{};
    for (char32_t code_point = 0; code_point < kept.size(); ++code_point) {
        kept[code_point] = kept_in_search_text(code_point);
    }
    return kept;
}();

constexpr std::array<std::string_view, 2> kRoles = {"user", "assistant"};
constexpr std::array<std::string_view, 2> kSourceKinds = {"message", "summary"};
constexpr std::array<std::string_view, 3> kModeNames = {"hybrid", "keyword", "semantic"};

} // namespace

std::string normalize_search_text(std::string_view input) {
    // Never longer than the input: kept characters are copied, and the first dropped one after a
    // word becomes a blank, taken back at the end.
    std::string out(input.size(), '\0');
    std::size_t written = 0;
    bool after_word = false;
    std::size_t at = 0;
    while (at < input.size()) {
        const auto byte = static_cast<unsigned char>(input[at]);
        if (byte < 0x80) {
            // No branch on the character: words and gaps alternate every few bytes.
            const bool kept = kKeptAscii[byte];
            out[written] = kept ? static_cast<char>(byte) : ' ';
            written += static_cast<std::size_t>(kept || after_word);
            after_word = kept;
            ++at;
            continue;
        }
        const text::Utf8Char next = text::next_non_ascii_utf8_char(input.substr(at));
        if (kept_in_search_text(next.code_point)) {
            std::copy_n(input.data() + at, next.length, out.data() + written);
            written += next.length;
            after_word = true;
        } else if (after_word) {
            out[written++] = ' ';
            after_word = false;
        }
        at += next.length;
    }
    if (written > 0 && out[written - 1] == ' ') {
        --written;
    }
    out.resize(written);
    return out;
}

std::optional<std::string> clean_optional_string(const std::optional<std::string>& value) {
    if (!value) {
        return std::nullopt;
    }
    const std::string_view trimmed = text::trim_unicode_whitespace(*value);
    return trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
}

std::optional<NormalizedSearchRequest>
normalize_search_request(const ChatHistorySearchRequest& request) {
    const std::string_view query = text::trim_unicode_whitespace(request.query);
    if (query.empty()) {
        return std::nullopt;
    }
    NormalizedSearchRequest normalized;
    normalized.tokens = search_tokens(query);
    if (normalized.tokens.empty()) {
        return std::nullopt;
    }
    normalized.query = std::string(query);
    normalized.fts_query = fts_query(normalized.tokens);
    if (request.limit) {
        const auto limit = std::clamp<std::int64_t>(*request.limit, 1, kMaxLimit);
        normalized.limit = static_cast<std::size_t>(limit);
        normalized.candidate_limit = static_cast<std::size_t>(std::min(limit * 4, kMaxLimit));
    } else {
        normalized.limit = kDefaultLimit;
        normalized.candidate_limit = kDefaultCandidateLimit;
    }
    std::vector<std::string> ids;
    if (request.conversation_id) {
        ids.push_back(*request.conversation_id);
    }
    if (request.conversation_ids) {
        ids.insert(ids.end(), request.conversation_ids->begin(), request.conversation_ids->end());
    }
    normalized.conversation_ids = clean_list(ids);
    normalized.roles = clean_list(request.roles.value_or(std::vector<std::string>{}), kRoles);
    normalized.source_kinds =
        clean_list(request.source_kinds.value_or(std::vector<std::string>{}), kSourceKinds);
    normalized.session_kinds =
        clean_list(request.session_kinds.value_or(std::vector<std::string>{}));
    normalized.created_after = clean_optional_string(request.created_after);
    normalized.created_before = clean_optional_string(request.created_before);
    normalized.updated_after = clean_optional_string(request.updated_after);
    normalized.updated_before = clean_optional_string(request.updated_before);
    normalized.workspace_path = clean_optional_string(request.workspace_path);
    normalized.folder_id = clean_optional_string(request.folder_id);
    normalized.bot_id = clean_optional_string(request.bot_id);
    normalized.include_content = request.include_content.value_or(false);
    normalized.pinned_only = request.pinned_only.value_or(false);
    normalized.mode = request.search_mode.value_or(SearchMode::Hybrid);
    return normalized;
}

} // namespace tarn::semantic::history_search

namespace tarn::json {

using semantic::history_search::SearchMode;

Result<SearchMode> Codec<SearchMode>::read(const Json& value) {
    TARN_TRY(index, read_variant(value, semantic::history_search::kModeNames, "SearchMode"));
    return static_cast<SearchMode>(index);
}

Json Codec<SearchMode>::write(SearchMode mode) {
    return std::string(semantic::history_search::kModeNames[static_cast<std::size_t>(mode)]);
}

} // namespace tarn::json
