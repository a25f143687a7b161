/*
 * Measures, cuts, trims, validates and repairs UTF-8 text held in byte views. The strict work
 * rests on decode_first, which reports either a character or the length of an ill-formed stretch,
 * at least one byte, so loops built on it advance on any input. Cutting and counting look only at
 * the continuation bits and rely on well-formed text. Returned views point into the caller's text,
 * which must outlive them. Utf8Checker carries an unfinished last character over from one piece to
 * the next.
 */
#include "platform/text/utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/text/unicode.hpp"

namespace tarn::platform::text {

namespace {

constexpr std::string_view kEllipsis = "\u2026";
constexpr std::string_view kReplacement = "\uFFFD";

struct Decoded {
    char32_t code_point = 0;
    // Bytes of the character, or of the ill-formed subsequence when not valid (at least one).
    std::size_t length = 1;
    bool valid = false;
};

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Decodes the first character of a non-empty text by the well-formed byte ranges of UTF-8.
Decoded decode_first(std::string_view text) {
    // Bytes are read unsigned, since a plain char may be signed and would make 0xE2 negative in
    // the range tests.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return {lead, 1, true};
    }
    std::size_t continuations = 0;
    char32_t code_point = 0;
    // Only the first continuation byte can have a narrower range than 80 to BF; this is how
    // overlong forms, surrogates and values above U+10FFFF are refused.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuations = 1;
        code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuations = 2;
        code_point = lead & 0x0F;
        // E0 80 to E0 9F would spell values below U+0800, which have shorter forms; ED A0 and
        // above would spell surrogates.
        low = lead == 0xE0 ? 0xA0 : low;
        high = lead == 0xED ? 0x9F : high;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuations = 3;
        code_point = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : low;
        high = lead == 0xF4 ? 0x8F : high;
    } else {
        // Stray continuation bytes, C0, C1 and F5 upwards start no character: the defaults mean
        // invalid, length 1.
        return {};
    }
    for (std::size_t i = 1; i <= continuations; ++i) {
        if (i >= text.size() || byte(i) < low || byte(i) > high) {
            // Counts the lead and the continuations accepted so far, not the offending byte, which
            // may itself start a character: E2 82 41 gives 2, and 41 is then decoded on its own.
            return {0, i, false};
        }
        low = 0x80;
        high = 0xBF;
        // For E2 82 AC the value goes 0x2, 0x82, 0x20AC.
        code_point = (code_point << 6) | (byte(i) & 0x3F);
    }
    return {code_point, continuations + 1, true};
}

// The length of a character begun at the end of `bytes` and not finished there.
std::size_t unfinished_tail(std::string_view bytes) {
    // Three bytes back are enough, as a fourth would finish even the longest character. A text
    // ending in E2 82 gives 2, one ending in E2 82 AC gives 0.
    for (std::size_t back = 1; back <= std::min<std::size_t>(3, bytes.size()); ++back) {
        const auto c = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((c & 0xC0) == 0x80) {
            continue;
        }
        const std::size_t needed = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return needed > back ? back : 0;
    }
    return 0;
}

} // namespace

std::size_t char_boundary_at_or_before(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) {
        return text.size();
    }
    // text[limit] exists here, the text being longer than the limit. For "a€" and limit 2, byte 2
    // is a continuation, so the end moves back to 1.
    std::size_t end = limit;
    while (end > 0 && is_continuation(static_cast<unsigned char>(text[end]))) {
        --end;
    }
    return end;
}

std::string cut_at_char_boundary(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) {
        return std::string(text);
    }
    std::string cut(text.substr(0, char_boundary_at_or_before(text, limit)));
    // The ellipsis comes on top of the limit, so the result can be limit + 3 bytes long.
    cut += kEllipsis;
    return cut;
}

std::size_t count_utf8_chars(std::string_view text) {
    std::size_t count = 0;
    for (const char byte : text) {
        count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80 ? 1 : 0;
    }
    return count;
}

std::size_t ascii_prefix_length(std::string_view text) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    std::size_t at = 0;
    // Eight bytes at a time while none has its high bit set.
    for (std::uint64_t word = 0; at + sizeof word <= text.size(); at += sizeof word) {
        // memcpy reads the word at any alignment. A word with a high bit leaves `at` at its start,
        // and the byte loop below finds the exact place.
        std::memcpy(&word, text.data() + at, sizeof word);
        if ((word & kHighBits) != 0) {
            break;
        }
    }
    while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) {
        ++at;
    }
    return at;
}

bool is_valid_utf8(std::string_view bytes) {
    while (!bytes.empty()) {
        bytes.remove_prefix(ascii_prefix_length(bytes));
        if (bytes.empty()) {
            break;
        }
        const Decoded next = decode_first(bytes);
        if (!next.valid) {
            return false;
        }
        bytes.remove_prefix(next.length);
    }
    return true;
}

namespace {

std::string repaired(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        const Decoded next = decode_first(bytes);
        if (next.valid) {
            text += bytes.substr(0, next.length);
        } else {
            text += kReplacement;
        }
        bytes.remove_prefix(next.length);
    }
    return text;
}

} // namespace

std::string replace_invalid_utf8(std::string_view bytes) {
    return is_valid_utf8(bytes) ? std::string(bytes) : repaired(bytes);
}

std::string replace_invalid_utf8(std::string&& bytes) {
    return is_valid_utf8(bytes) ? std::move(bytes) : repaired(bytes);
}

std::string_view trim_unicode_whitespace(std::string_view text) {
    while (!text.empty()) {
        const Decoded first = decode_first(text);
        if (!first.valid || !is_unicode_white_space(first.code_point)) {
            break;
        }
        text.remove_prefix(first.length);
    }
    return trim_trailing_unicode_whitespace(text);
}

std::vector<std::string_view> split_unicode_whitespace(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const Decoded next = decode_first(text.substr(at));
        if (next.valid && is_unicode_white_space(next.code_point)) {
            // Inside a run of white space `start` already equals `at`, so no empty word is added.
            if (at > start) {
                words.push_back(text.substr(start, at - start));
            }
            start = at + next.length;
        }
        at += next.length;
    }
    if (text.size() > start) {
        words.push_back(text.substr(start));
    }
    return words;
}

std::string_view trim_trailing_unicode_whitespace(std::string_view text) {
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        while (start > 0 && text.size() - start < 4 &&
               is_continuation(static_cast<unsigned char>(text[start]))) {
            --start;
        }
        const Decoded last = decode_first(text.substr(start));
        // The character must reach the very end: for a space followed by a stray 80 the walk back
        // lands on the space, whose length 1 is not the 2 bytes left, so nothing is removed.
        if (!last.valid || last.length != text.size() - start ||
            !is_unicode_white_space(last.code_point)) {
            break;
        }
        text.remove_suffix(last.length);
    }
    return text;
}

std::size_t utf16_length(std::string_view text) {
    std::size_t units = 0;
    while (!text.empty()) {
        const Utf8Char next = next_utf8_char(text);
        units += next.code_point > 0xFFFF ? 2 : 1;
        text.remove_prefix(next.length);
    }
    return units;
}

CharPrefix first_chars(std::string_view text, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t taken = 0; taken < count && end < text.size(); ++taken) {
        end += next_utf8_char(text.substr(end)).length;
    }
    return {text.substr(0, end), end < text.size()};
}

bool Utf8Checker::add(std::string_view piece) {
    if (!valid_) {
        return false;
    }
    std::string joined;
    std::string_view bytes = piece;
    if (!unfinished_.empty()) {
        // `joined` owns the bytes that the view refers to for the rest of the call.
        joined = std::exchange(unfinished_, {});
        joined.append(piece);
        bytes = joined;
    }
    // Only the finished part is judged now. With "€" arriving as E2 and then 82 AC, the first call
    // checks nothing and keeps E2; the second checks all three bytes and keeps none.
    const std::size_t finished = bytes.size() - unfinished_tail(bytes);
    valid_ = is_valid_utf8(bytes.substr(0, finished));
    unfinished_.assign(bytes.substr(finished));
    return valid_;
}

} // namespace tarn::platform::text
