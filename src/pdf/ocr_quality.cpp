/*
 * Rates OCR output by counting letters, digits and word-like results, and compares an unrotated
 * read with a turned one on those numbers. score_ocr_results_for_language fills the score once,
 * and the later checks work from that score, some of them with the language as well. The English
 * word and letter-pair counts are filled only when the language passes
 * ocr_language_uses_english_heuristics, so a score should be judged with the same language it was
 * made with.
 */
#include "pdf/ocr_quality.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "platform/text/ascii.hpp"
#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::pdf {

namespace {

using platform::text::next_utf8_char;

// Entries must be lower case and 3 to 9 bytes long, since the lookup compares lower-cased words
// and skips other lengths.
constexpr std::array<std::string_view, 29> kCommonWords = {
    "the",    "and",     "for",      "are",      "you",      "not",   "may",   "use",
    "that",   "this",    "with",     "from",     "your",     "have",  "will",  "into",
    "song",   "play",    "time",     "track",    "notes",    "press", "tempo", "record",
    "simple", "control", "sequence", "features", "operation"};

constexpr std::array<std::string_view, 39> kCommonBigrams = {
    "al", "an", "ar", "as", "at", "co", "de", "ed", "en", "er", "es", "ha", "he",
    "hi", "ic", "in", "io", "is", "it", "le", "me", "nd", "ne", "ng", "nt", "of",
    "on", "or", "ou", "re", "ri", "ro", "se", "st", "te", "th", "ti", "to", "ve"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view text) {
    return std::ranges::find(list, text) != list.end();
}

// An empty read divides by nothing and takes when_empty instead: single_char_ratio passes 1, its
// worst value, and the other ratios pass 0.
float ratio(float part, float whole, float when_empty) {
    return whole > 0 ? part / whole : when_empty;
}

} // namespace

OcrQualityScore score_ocr_results_for_language(const std::vector<OcrResult>& results,
                                               std::string_view language) {
    OcrQualityScore score;
    std::uint64_t alphabetic = 0;
    std::uint64_t alphanumeric = 0;
    std::uint64_t printable = 0;
    std::uint64_t singles = 0;
    std::uint64_t without_alphanumeric = 0;
    std::uint64_t characters = 0;
    float confidence_sum = 0;
    std::vector<std::string> words;
    for (const OcrResult& result : results) {
        std::string_view text = platform::text::trim_unicode_whitespace(result.text);
        if (text.empty()) {
            continue;
        }
        ++score.result_count;
        confidence_sum += result.confidence;
        // Collects the letters alone, so "don't" becomes "dont", and "A4" becomes "a", which is
        // too short to be kept below.
        std::string word;
        bool letter = false;
        bool letter_or_digit = false;
        std::uint64_t n = 0;
        while (!text.empty()) {
            const auto next = next_utf8_char(text);
            const std::string_view bytes = text.substr(0, next.length);
            text.remove_prefix(next.length);
            const char32_t c = next.code_point;
            ++n;
            if (platform::text::is_unicode_alphabetic(c)) {
                // Only ASCII letters are lower-cased. Others keep their UTF-8 bytes, so word sizes
                // and letter pairs further down are measured in bytes.
                word += c < 0x80 ? platform::text::ascii_lower(bytes) : std::string(bytes);
                ++alphabetic;
                letter = true;
            }
            if (platform::text::is_unicode_alphabetic(c) ||
                platform::text::is_unicode_alphanumeric(c)) {
                ++alphanumeric;
                letter_or_digit = true;
            }
            // Printable ASCII without the space.
            if (c >= 0x21 && c <= 0x7E) {
                ++printable;
            }
        }
        if (n < 2) {
            ++singles;
        }
        if (word.size() >= 2) {
            words.push_back(std::move(word));
        }
        if (!letter_or_digit) {
            ++without_alphanumeric;
        }
        // One result can earn two points: "note" gets 2, "2024" gets 1 for lack of a letter, "ab"
        // gets 1 and "a" none. The thresholds on readable_words therefore count points, not words.
        score.readable_words += (letter && n >= 4 ? 1 : 0) + (letter_or_digit && n >= 2 ? 1 : 0);
        characters += n;
    }
    if (ocr_language_uses_english_heuristics(language)) {
        std::uint64_t pairs = 0;
        std::uint64_t matches = 0;
        for (const std::string& word : words) {
            if (word.size() >= 3 && word.size() <= 9 && listed(kCommonWords, word)) {
                ++score.common_words;
            }
            // Pairs overlap and stay inside one word: "then" gives "th", "he" and "en", all
            // listed, so alone it yields a common_bigrams of 1.
            for (std::size_t i = 0; i + 1 < word.size(); ++i) {
                ++pairs;
                matches += listed(kCommonBigrams, std::string_view(word).substr(i, 2)) ? 1 : 0;
            }
        }
        score.common_bigrams = ratio(static_cast<float>(matches), static_cast<float>(pairs), 0.0F);
    }
    const auto count = static_cast<float>(score.result_count);
    const auto total = static_cast<float>(characters);
    score.single_char_ratio = ratio(static_cast<float>(singles), count, 1.0F);
    score.alpha_ratio = ratio(static_cast<float>(alphabetic), total, 0.0F);
    score.ascii_ratio = ratio(static_cast<float>(printable), total, 0.0F);
    score.avg_conf = ratio(confidence_sum, count, 0.0F);
    // The counts grow with the length of the text while the ratios and the mean confidence stay
    // bounded, so longer reads score higher. For "then" at confidence 0.9 the parts are 16 + 1.6 +
    // 0.6 + 4.5 + 3 + 20 = 45.7 in English; in another language the last 20 falls away, leaving
    // 25.7.
    score.score = 8.0F * static_cast<float>(score.readable_words) +
                  0.4F * static_cast<float>(alphabetic) + 0.15F * static_cast<float>(alphanumeric) +
                  5.0F * score.avg_conf + 3.0F * score.ascii_ratio +
                  2.0F * static_cast<float>(score.common_words) + 20.0F * score.common_bigrams -
                  3.0F * static_cast<float>(singles) -
                  4.0F * static_cast<float>(without_alphanumeric);
    return score;
}

std::string score_line(const OcrQualityScore& s) {
    return fmt::format("score={:.1f} readable_words={} result_count={} single_char_ratio={:.2f} "
                       "alpha_ratio={:.2f} ascii_ratio={:.2f} avg_conf={:.2f} common_words={} "
                       "common_bigrams={:.2f}",
                       s.score, s.readable_words, s.result_count, s.single_char_ratio,
                       s.alpha_ratio, s.ascii_ratio, s.avg_conf, s.common_words, s.common_bigrams);
}

// Blank pieces are skipped but at least one real code is needed: "+eng" passes, while "eng+deu"
// and an empty string do not.
bool ocr_language_uses_english_heuristics(std::string_view language) {
    bool any = false;
    while (true) {
        const std::size_t plus = language.find('+');
        const std::string_view piece =
            platform::text::trim_unicode_whitespace(language.substr(0, plus));
        if (!piece.empty()) {
            if (!platform::text::ascii_equals_ignoring_case(piece, "eng") &&
                !platform::text::ascii_equals_ignoring_case(piece, "english")) {
                return false;
            }
            any = true;
        }
        if (plus == std::string_view::npos) {
            return any;
        }
        language.remove_prefix(plus + 1);
    }
}

// There are two ways to pass. A short read needs good ratios and confidence; a read with 12 or
// more points gets looser limits and is not tested for confidence or share of letters, so a page
// mostly of digits can still pass.
bool is_plausible_ocr_text(const OcrQualityScore& s) {
    if (s.result_count == 0) {
        return false;
    }
    return (s.readable_words >= 5 && s.single_char_ratio <= 0.5F && s.alpha_ratio >= 0.35F &&
            s.ascii_ratio >= 0.55F && s.avg_conf >= 0.45F) ||
           (s.readable_words >= 12 && s.ascii_ratio >= 0.5F && s.single_char_ratio <= 0.65F);
}

// 40 points is reached by 20 results of four letters. Shorter reads are never called noise, as
// they hold too few words to expect common ones among them.
bool is_english_ocr_noise(const OcrQualityScore& s, std::string_view language) {
    return ocr_language_uses_english_heuristics(language) && s.readable_words >= 40 &&
           s.common_words <= 2 && s.common_bigrams < 0.18F;
}

bool should_use_orientation_candidate(const OcrQualityScore& u, const OcrQualityScore& c,
                                      OcrImageRotation rotation, std::string_view language) {
    if (rotation == OcrImageRotation::None) {
        return false;
    }
    // A clear win replaces even a plausible unrotated read, but the lead of more than 12 must be
    // backed by one other measure. Scores of 43 against 30 with 10 readable points against 7 are
    // enough; with 9 against 7, another measure has to stand out.
    if (c.score > u.score + 12.0F &&
        (c.readable_words > u.readable_words + 2 || c.alpha_ratio > u.alpha_ratio + 0.2F ||
         c.ascii_ratio > u.ascii_ratio + 0.15F || c.common_bigrams > u.common_bigrams + 0.06F ||
         c.common_words > u.common_words + 2)) {
        return true;
    }
    // Without a clear win, a good unrotated read stays.
    if (is_plausible_ocr_text(u) && !is_english_ocr_noise(u, language)) {
        return false;
    }
    if (!is_plausible_ocr_text(c) || is_english_ocr_noise(c, language)) {
        return false;
    }
    // The unrotated read is poor and the candidate is good by this point, so a lead of more than 4
    // is enough.
    return c.score > u.score + 4.0F;
}

} // namespace tarn::pdf
