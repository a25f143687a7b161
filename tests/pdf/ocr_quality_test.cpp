/*
 * Pins down the arithmetic and thresholds by which OCR reads are judged, without running any
 * recognition. Hand-made words go through the scorer to check its counts, ratios and total.
 * Hand-set scores then go straight to the decisions built on them: whether a read is plausible,
 * whether it is English noise, and whether a turned read replaces the upright one. Many values sit
 * right at a threshold or one step beside it, so changing a constant in the scorer means working
 * these numbers out again.
 */
#include <gtest/gtest.h>

#include "pdf/ocr_quality.hpp"

namespace tarn::pdf {
namespace {

// Lays the words out on one line, each box 10 wide with a gap of 2, all with the same confidence.
std::vector<OcrResult> words(std::initializer_list<const char*> texts, float confidence = 0.9F) {
    std::vector<OcrResult> results;
    float left = 0;
    for (const char* text : texts) {
        results.push_back({text, left, 0, left + 10, 10, confidence});
        left += 12;
    }
    return results;
}

TEST(OcrQuality, QuickBrownFoxScoresAsWorkedOut) {
    const auto s = score_ocr_results_for_language(words({"The", "quick", "brown", "fox"}), "eng");
    EXPECT_EQ(s.result_count, 4U);
    // This is a weighted count, not the number of words: four results give 6 here.
    EXPECT_EQ(s.readable_words, 6U);
    EXPECT_EQ(s.common_words, 1U);
    // The words hold 2 + 4 + 4 + 2 = 12 neighbouring letter pairs, four of which are on the common
    // list. Pairs do not reach across words.
    EXPECT_FLOAT_EQ(s.common_bigrams, 4.0F / 12.0F);
    EXPECT_FLOAT_EQ(s.single_char_ratio, 0);
    EXPECT_FLOAT_EQ(s.alpha_ratio, 1);
    EXPECT_FLOAT_EQ(s.ascii_ratio, 1);
    EXPECT_NEAR(s.score, 72.97F, 0.01F);
    // The score is printed with one decimal and the ratios with two, so 72.97 becomes 73.0 and
    // 4/12 becomes 0.33.
    EXPECT_EQ(score_line(s), "score=73.0 readable_words=6 result_count=4 single_char_ratio=0.00 "
                             "alpha_ratio=1.00 ascii_ratio=1.00 avg_conf=0.90 common_words=1 "
                             "common_bigrams=0.33");

    const auto german =
        score_ocr_results_for_language(words({"The", "quick", "brown", "fox"}), "deu");
    EXPECT_EQ(german.common_words, 0U);
    EXPECT_FLOAT_EQ(german.common_bigrams, 0);
    // Both scores share everything but the English extras: 2 for the one common word and 20 times
    // the pair share of 4/12, about 8.67 together.
    EXPECT_NEAR(s.score - german.score, 2 + 20.0F * 4 / 12, 0.001F);
}

TEST(OcrQuality, SinglesPunctuationDigitsAndBlanksCountAsThePartSays) {
    const auto single = score_ocr_results_for_language(words({"I"}), "eng");
    EXPECT_EQ(single.readable_words, 0U);
    EXPECT_FLOAT_EQ(single.single_char_ratio, 1);
    // A single letter has no pairs, and the share is then 0 instead of a division by zero.
    EXPECT_FLOAT_EQ(single.common_bigrams, 0);

    // "--": two printable characters, no letter or digit: a penalty of 4.
    const auto dashes = score_ocr_results_for_language(words({"--"}, 1.0F), "eng");
    EXPECT_EQ(dashes.readable_words, 0U);
    EXPECT_FLOAT_EQ(dashes.ascii_ratio, 1);
    EXPECT_FLOAT_EQ(dashes.score, 5 + 3 - 4);

    const auto digits = score_ocr_results_for_language(words({"12345"}, 1.0F), "eng");
    EXPECT_EQ(digits.readable_words, 1U);
    // Comes to 8 + 0.75 + 5 + 3 = 16.75. The last two terms are the same as for the dashes; the
    // digits count as one readable word and escape the penalty.
    EXPECT_FLOAT_EQ(digits.score, 8 + 0.15F * 5 + 5 + 3);

    const auto blanks = score_ocr_results_for_language(words({"", "  ", "\t"}), "eng");
    // Blank results are dropped before counting. With nothing left, the ratio of single characters
    // takes its worst value, 1, so an empty read does not look like good text.
    EXPECT_EQ(blanks.result_count, 0U);
    EXPECT_FLOAT_EQ(blanks.score, 0);
    EXPECT_FLOAT_EQ(blanks.single_char_ratio, 1);
    EXPECT_FLOAT_EQ(blanks.avg_conf, 0);
}

TEST(OcrQuality, LettersOutsideAsciiStayInTheWordButNeverMatchAPair) {
    // The word is "gr" and the bytes of the two other letters and "e": no pair of it is listed.
    const auto s = score_ocr_results_for_language(words({"Gr\u00f6\u00dfe"}), "eng");
    EXPECT_EQ(s.readable_words, 2U);
    EXPECT_FLOAT_EQ(s.common_bigrams, 0);
    EXPECT_FLOAT_EQ(s.alpha_ratio, 1);
    // Counts characters, not bytes: G, r and e are three of five. Over the seven UTF-8 bytes it
    // would be 3/7.
    EXPECT_FLOAT_EQ(s.ascii_ratio, 3.0F / 5.0F);
}

TEST(OcrQuality, EnglishHeuristicsNeedEveryCodeToBeEnglish) {
    // Codes are split at "+", trimmed and compared without regard to case. Empty pieces are
    // ignored, so "English+" passes, but at least one code must remain, so "+" fails. The short
    // form "en" is not accepted.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"eng", true}, {"ENG", true}, {"eng+english", true}, {"  eng  ", true},  {"eng+deu", false},
        {"en", false}, {"", false},   {"+", false},          {"English+", true},
    };
    for (const auto& [language, english] : cases) {
        EXPECT_EQ(ocr_language_uses_english_heuristics(language), english) << language;
    }
}

// The defaults describe a poor read with one result, so a test names just the values that should
// lift it.
OcrQualityScore score_of(float score, std::uint64_t readable = 0, float single = 1, float alpha = 0,
                         float ascii = 0, float conf = 0, std::uint64_t count = 1) {
    OcrQualityScore s;
    s.score = score;
    s.readable_words = readable;
    s.single_char_ratio = single;
    s.alpha_ratio = alpha;
    s.ascii_ratio = ascii;
    s.avg_conf = conf;
    s.result_count = count;
    return s;
}

TEST(OcrQuality, ATurnedRunWinsOnlyByTheMarginsThePartGives) {
    const OcrQualityScore failing = score_of(10);
    const OcrQualityScore plausible = score_of(0, 6, 0.1F, 0.9F, 0.9F, 0.9F);
    auto candidate = [&](float score) {
        OcrQualityScore c = plausible;
        c.score = score;
        return c;
    };
    // A candidate that is not turned never wins, even at 100 against 10.
    EXPECT_FALSE(
        should_use_orientation_candidate(failing, candidate(100), OcrImageRotation::None, "eng"));
    // A lead of exactly 4 is not enough over an implausible upright read: 14 against 10 loses and
    // 14.5 wins.
    EXPECT_FALSE(should_use_orientation_candidate(failing, candidate(14),
                                                  OcrImageRotation::Rotate180, "eng"));
    EXPECT_TRUE(should_use_orientation_candidate(failing, candidate(14.5F),
                                                 OcrImageRotation::Rotate180, "eng"));
    // Far better with clearly more readable words wins even when the upright run looks fine.
    const OcrQualityScore fine = score_of(50, 6, 0.1F, 0.9F, 0.9F, 0.9F);
    OcrQualityScore much_better = score_of(70, 9, 0.1F, 0.9F, 0.9F, 0.9F);
    EXPECT_TRUE(
        should_use_orientation_candidate(fine, much_better, OcrImageRotation::Clockwise90, "eng"));
    // Now 8 against 6 readable words, a lead of two where three was enough, so the 20 points of
    // extra score no longer decide.
    much_better.readable_words = 8;
    EXPECT_FALSE(
        should_use_orientation_candidate(fine, much_better, OcrImageRotation::Clockwise90, "eng"));
    // Plausible but English noise upright: a plausible turned run wins above a margin of 4.
    OcrQualityScore noise = score_of(100, 60, 0.1F, 0.9F, 0.9F, 0.9F);
    noise.common_words = 1;
    noise.common_bigrams = 0.1F;
    // Leads by 5 points with half the readable words, so it can win only because the upright read
    // counts as noise.
    OcrQualityScore turned = score_of(105, 30, 0.1F, 0.9F, 0.9F, 0.9F);
    turned.common_bigrams = 0.3F;
    EXPECT_TRUE(should_use_orientation_candidate(noise, turned,
                                                 OcrImageRotation::CounterClockwise90, "eng"));
    // For German the English noise test does not apply, so the upright read stands and the same
    // lead of 5 is too small.
    EXPECT_FALSE(should_use_orientation_candidate(noise, turned,
                                                  OcrImageRotation::CounterClockwise90, "deu"));
}

TEST(OcrQuality, PlausibleAndNoiseTestsFollowTheirThresholds) {
    // Each value lies on its threshold, which still passes; the next line lowers the confidence by
    // 0.01 and fails.
    EXPECT_TRUE(is_plausible_ocr_text(score_of(0, 5, 0.5F, 0.35F, 0.55F, 0.45F)));
    EXPECT_FALSE(is_plausible_ocr_text(score_of(0, 5, 0.5F, 0.35F, 0.55F, 0.44F)));
    // Twelve readable words open a second way to pass, with looser ratios and no demand on letters
    // or confidence. Even so, a result count of 0 fails in the line after.
    EXPECT_TRUE(is_plausible_ocr_text(score_of(0, 12, 0.65F, 0, 0.5F, 0)));
    EXPECT_FALSE(is_plausible_ocr_text(score_of(0, 12, 0.65F, 0, 0.5F, 0, 0)));
    OcrQualityScore s = score_of(0, 40);
    s.common_words = 2;
    // With 40 readable words but just two common ones, the pair share decides: 0.17 is noise, 0.18
    // is not.
    s.common_bigrams = 0.17F;
    EXPECT_TRUE(is_english_ocr_noise(s, "eng"));
    s.common_bigrams = 0.18F;
    EXPECT_FALSE(is_english_ocr_noise(s, "eng"));
}

} // namespace
} // namespace tarn::pdf
