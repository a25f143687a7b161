/*
 * Normalises text one character at a time and records, for each byte written, the source range it
 * came from. normalize decodes and keeps the origins, while append_normalized applies the enabled
 * steps in a fixed order: cleaning, blanks around ideographs, accent stripping, lower-casing.
 */
#include "platform/tokenizer/bert_normalizer.hpp"

#include "platform/text/unicode.hpp"
#include "platform/tokenizer/char_classes.hpp"

namespace tarn::platform::tokenizer {

namespace {

bool is_ascii_control(unsigned char c) {
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f;
}

} // namespace

void BertNormalizer::append_normalized(char32_t c, std::string& out) const {
    // ASCII has no accents and is no ideograph, so it skips the decomposition and its allocations.
    if (c < 0x80) {
        const auto ascii = static_cast<unsigned char>(c);
        if (clean_text_ && is_ascii_control(ascii)) {
            return;
        }
        if (clean_text_ && (c == '\t' || c == '\n' || c == '\r')) {
            out.push_back(' ');
        } else if (lowercase_ && c >= 'A' && c <= 'Z') {
            out.push_back(static_cast<char>(c - 'A' + 'a'));
        } else {
            out.push_back(static_cast<char>(c));
        }
        return;
    }
    // U+FFFD needs its own test because its category is symbol, not control. Ill-formed bytes
    // decode to it, so cleaning drops them too.
    if (clean_text_ && (c == 0xFFFD || is_bert_control(c))) {
        return;
    }
    std::string piece;
    if (clean_text_ && is_bert_whitespace(c)) {
        piece = " ";
    } else if (handle_chinese_chars_ && is_cjk_ideograph(c)) {
        piece = " ";
        append_utf8(piece, c);
        piece += ' ';
    } else {
        append_utf8(piece, c);
    }
    if (strip_accents_) {
        // "é" becomes "e" plus U+0301, and the mark is left out. What remains stays decomposed: a
        // Hangul syllable comes out as its separate jamo.
        const std::string decomposed = decompose(piece);
        piece.clear();
        for (std::string_view rest = decomposed; !rest.empty();) {
            const auto next = text::next_utf8_char(rest);
            if (!is_nonspacing_mark(next.code_point)) {
                append_utf8(piece, next.code_point);
            }
            rest.remove_prefix(next.length);
        }
    }
    if (!lowercase_) {
        out += piece;
        return;
    }
    for (std::string_view rest = piece; !rest.empty();) {
        const auto next = text::next_utf8_char(rest);
        append_utf8(out, lower(next.code_point));
        rest.remove_prefix(next.length);
    }
}

NormalizedText BertNormalizer::normalize(std::string_view text) const {
    NormalizedText normalized;
    normalized.text.reserve(text.size());
    normalized.origins.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const auto next =
            lead < 0x80 ? text::Utf8Char{lead, 1} : text::next_utf8_char(text.substr(at));
        append_normalized(next.code_point, normalized.text);
        // Fills in origins just for the bytes this character added; a dropped character adds none.
        // An ideograph at 0 becomes five bytes with its two blanks, all with origin {0, 3}.
        normalized.origins.resize(normalized.text.size(), {at, at + next.length});
        at += next.length;
    }
    return normalized;
}

} // namespace tarn::platform::tokenizer
