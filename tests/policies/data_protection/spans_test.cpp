#include "policies/data_protection/spans.hpp"

#include <gtest/gtest.h>

namespace tarn::policies::data_protection {
namespace {

// O, B-X, I-X, E-X, S-X, B-Y, I-Y, E-Y, S-Y
const std::vector<PrivacyLabel> kLabels = [] {
    std::vector<PrivacyLabel> labels;
    for (const char* name : {"O", "B-X", "I-X", "E-X", "S-X", "B-Y", "I-Y", "E-Y", "S-Y"}) {
        labels.push_back(parse_label(name));
    }
    return labels;
}();
constexpr std::size_t O = 0, BX = 1, IX = 2, EX = 3, SX = 4, IY = 6, SY = 8;

// One token per word of `text` (split at single spaces), each scoring `score` for its label.
struct Window {
    std::vector<TokenOffsets> offsets;
    std::vector<float> scores;
};

Window words(std::string_view text, const std::vector<std::size_t>& path,
             const std::vector<float>& token_scores) {
    Window window;
    std::size_t start = 0;
    for (std::size_t m = 0; m < path.size(); ++m) {
        std::size_t end = text.find(' ', start);
        end = end == std::string_view::npos ? text.size() : end;
        window.offsets.emplace_back(start, end);
        std::vector<float> row(kLabels.size(), 0.0F);
        row[path[m]] = token_scores[m];
        window.scores.insert(window.scores.end(), row.begin(), row.end());
        start = end + 1;
    }
    return window;
}

std::vector<DataProtectionSpan> collect(std::string_view text, const std::vector<std::size_t>& path,
                                        const std::vector<float>& token_scores) {
    const Window window = words(text, path, token_scores);
    return collect_spans(text, window.offsets, path, kLabels, window.scores);
}

TEST(DataProtectionSpans, BeginInsideEndIsOneSpanWithTheMeanScore) {
    const auto spans = collect("a b c d e", {BX, IX, IX, EX, O}, {1.0F, 2.0F, 3.0F, 6.0F, 9.0F});
    ASSERT_EQ(spans.size(), 1U);
    EXPECT_EQ(spans[0].label, "X");
    EXPECT_EQ(spans[0].start, 0U);
    EXPECT_EQ(spans[0].end, 7U);
    EXPECT_FLOAT_EQ(spans[0].score, 3.0F);
}

TEST(DataProtectionSpans, AnOpenSpanEndsWhereNothingContinuesIt) {
    struct Case {
        std::vector<std::size_t> path;
        std::size_t spans;
        std::size_t first_end;
    };
    // B I, then O / end of window / S / I of another entity.
    for (const Case& c : std::vector<Case>{{{BX, IX, O}, 1, 3},
                                           {{BX, IX}, 1, 3},
                                           {{BX, IX, SX}, 2, 3},
                                           {{BX, IX, IY}, 2, 3},
                                           {{O, IX}, 1, 3},
                                           {{SX, IX}, 2, 1}}) {
        const auto spans = collect("a b c", c.path, std::vector<float>(c.path.size(), 1.0F));
        ASSERT_EQ(spans.size(), c.spans) << c.path.size();
        EXPECT_EQ(spans[0].end, c.first_end);
    }
    // I-X after O gives a span of that token alone.
    const auto lone = collect("a b c", {O, IX, O}, {1.0F, 1.0F, 1.0F});
    ASSERT_EQ(lone.size(), 1U);
    EXPECT_EQ(lone[0].start, 2U);
    EXPECT_EQ(lone[0].end, 3U);
}

TEST(DataProtectionSpans, TokenRangesAreNarrowedToWholeCharacters) {
    // "é" is two bytes; ranges cutting into it are narrowed, one holding no whole character is
    // skipped, special tokens (0, 0) are skipped whatever their label.
    const std::string text = "xé yz";
    const std::vector<TokenOffsets> offsets{{0, 0}, {0, 2}, {2, 3}, {4, 6}, {6, 9}};
    const std::vector<std::size_t> path{SX, SX, SY, SY, SY};
    const std::vector<float> scores(path.size() * kLabels.size(), 1.0F);
    const auto spans = collect_spans(text, offsets, path, kLabels, scores);
    ASSERT_EQ(spans.size(), 2U);
    EXPECT_EQ(spans[0].label, "X");
    EXPECT_EQ(spans[0].start, 0U);
    EXPECT_EQ(spans[0].end, 1U);
    EXPECT_EQ(spans[1].start, 4U);
    EXPECT_EQ(spans[1].end, 6U);
}

TEST(DataProtectionSpans, MergeJoinsTouchingSameAndOverlappingDifferentLabels) {
    struct Case {
        std::vector<DataProtectionSpan> in;
        std::vector<DataProtectionSpan> out;
    };
    const std::vector<Case> cases{
        // same label touching: one span; with a gap: two
        {{{"X", 0, 3, 1.0F}, {"X", 3, 5, 2.0F}}, {{"X", 0, 5, 2.0F}}},
        {{{"X", 0, 3, 1.0F}, {"X", 4, 5, 2.0F}}, {{"X", 0, 3, 1.0F}, {"X", 4, 5, 2.0F}}},
        // different labels touching stay apart; overlapping merge, the higher score's label wins
        {{{"X", 0, 3, 1.0F}, {"Y", 3, 5, 2.0F}}, {{"X", 0, 3, 1.0F}, {"Y", 3, 5, 2.0F}}},
        {{{"X", 0, 4, 1.0F}, {"Y", 3, 6, 2.0F}}, {{"Y", 0, 6, 2.0F}}},
        {{{"X", 0, 4, 2.0F}, {"Y", 3, 6, 2.0F}}, {{"X", 0, 6, 2.0F}}},
        // unsorted input, an empty span dropped, the same entity from two windows once
        {{{"X", 7, 9, 1.0F}, {"X", 5, 5, 1.0F}, {"X", 0, 2, 1.0F}, {"X", 7, 9, 1.5F}},
         {{"X", 0, 2, 1.0F}, {"X", 7, 9, 1.5F}}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        const auto merged = merge_spans(c.in);
        ASSERT_EQ(merged.size(), c.out.size());
        for (std::size_t i = 0; i < merged.size(); ++i) {
            EXPECT_EQ(merged[i].label, c.out[i].label);
            EXPECT_EQ(merged[i].start, c.out[i].start);
            EXPECT_EQ(merged[i].end, c.out[i].end);
            EXPECT_FLOAT_EQ(merged[i].score, c.out[i].score);
        }
    }
}

TEST(DataProtectionSpans, ReplacementKeepsSurroundingWhiteSpace) {
    EXPECT_EQ(replacement_for_span(" John\n", "private_person"), " [redacted: private person]\n");
    EXPECT_EQ(replacement_for_span("x", "a_b_c"), "[redacted: a b c]");
    EXPECT_EQ(replacement_for_span(" \t", "X"), " \t[redacted: X] \t");
    // U+00A0 and U+3000 are white space too.
    EXPECT_EQ(replacement_for_span("\u00a0Ann\u3000", "X"), "\u00a0[redacted: X]\u3000");
}

TEST(DataProtectionSpans, ApplyReplacesFromTheEndAtByteOffsets) {
    // Multi-byte characters and a right-to-left name before the redacted parts; spans at both
    // ends of the text.
    const std::string text = "Ann 🙂 שלום, call Bob";
    const std::size_t bob = text.find("Bob");
    const std::size_t shalom = text.find("שלום");
    const std::vector<DataProtectionSpan> spans{{"name", 0, 3, 1.0F},
                                                {"name", shalom, shalom + 8, 1.0F},
                                                {"private_person", bob, text.size(), 1.0F}};
    EXPECT_EQ(apply_redactions(text, spans),
              "[redacted: name] 🙂 [redacted: name], call [redacted: private person]");
    EXPECT_EQ(apply_redactions(text, {}), text);
    EXPECT_EQ(apply_redactions("", {}), "");
    // A span past the end or empty is skipped.
    EXPECT_EQ(apply_redactions("abc", {{"X", 1, 9, 1.0F}, {"X", 2, 2, 1.0F}}), "abc");
}

TEST(DataProtectionSpans, ScoresThatAreNotFiniteAreWrittenAsNull) {
    const Json written = json::write(DataProtectionSpan{"X", 1, 2, std::nanf("")});
    EXPECT_EQ(written.dump(), R"({"label":"X","start":1,"end":2,"score":null})");
    EXPECT_EQ(json::write(DataProtectionSpan{"X", 1, 2, 0.5F}).dump(),
              R"({"label":"X","start":1,"end":2,"score":0.5})");
}

} // namespace
} // namespace tarn::policies::data_protection
