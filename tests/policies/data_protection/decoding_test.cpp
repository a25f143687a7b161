/*
 * Checks the step from model scores to labels: parsing label names, loading the label list and the
 * transition biases from JSON, and the Viterbi search that picks one label index per token. The
 * decoding tests build their labels through parse_label and pass scores as one flat vector, so a
 * returned path such as 1, 3 is read against the order of the label list. Loader tests write their
 * files into a temporary directory. A bad label config is an error, while a bad calibration yields
 * zero biases.
 */
#include "policies/data_protection/viterbi.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "platform/json/strict_parse.hpp"
#include "policies/data_protection/labels.hpp"
#include "support/memory_limit.hpp"
#include "support/temp_dir.hpp"

namespace tarn::policies::data_protection {
namespace {

// Goes through parse_label, so the decoding tests rely on the parsing checked first below.
std::vector<PrivacyLabel> labels_of(std::initializer_list<const char*> names) {
    std::vector<PrivacyLabel> labels;
    for (const char* name : names) {
        labels.push_back(parse_label(name));
    }
    return labels;
}

// The stream is a temporary that closes at the end of the statement, so the text is in the file
// before the caller loads it. An existing file is replaced.
void write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

// O, B-X, I-X, E-X, S-X, B-Y, I-Y, E-Y, S-Y
const std::vector<PrivacyLabel> kLabels =
    labels_of({"O", "B-X", "I-X", "E-X", "S-X", "B-Y", "I-Y", "E-Y", "S-Y"});

// Flattens the table row by row: one row per token, one column per label. With the nine labels
// above, the score of the second token for E-X is at 1 * 9 + 3 = 12.
std::vector<float> rows(std::initializer_list<std::initializer_list<float>> table) {
    std::vector<float> scores;
    for (const auto& row : table) {
        scores.insert(scores.end(), row);
    }
    return scores;
}

// An entity that is empty ("B-") differs from one that is absent ("B"). An unknown prefix falls
// back to O but keeps its entity, as "Q-X" shows.
TEST(DataProtectionLabels, ParseLabelSplitsAtTheFirstHyphen) {
    struct Case {
        const char* text;
        BioesTag tag;
        std::optional<std::string> entity;
    };
    for (const Case& c : std::vector<Case>{{"O", BioesTag::O, std::nullopt},
                                           {"B-X", BioesTag::B, "X"},
                                           {"I-X-Y", BioesTag::I, "X-Y"},
                                           {"B-", BioesTag::B, ""},
                                           {"B", BioesTag::B, std::nullopt},
                                           {"X", BioesTag::O, std::nullopt},
                                           {"Q-X", BioesTag::O, "X"},
                                           {"E-private_email", BioesTag::E, "private_email"}}) {
        const PrivacyLabel label = parse_label(c.text);
        EXPECT_EQ(label.tag, c.tag) << c.text;
        EXPECT_EQ(label.entity, c.entity) << c.text;
    }
}

// Keys are ordered by value and then packed: 0, +1 and 3 become indices 0, 1 and 2, so a gap in
// the numbering is not kept. The keys "x", "-1" and the empty one are dropped without an error.
TEST(DataProtectionLabels, LoadLabelsKeepsNumericKeysInNumericOrder) {
    const testing::TempDir dir("tarn-dp-labels");
    write(dir.path() / "config.json",
          R"({"id2label": {"3": "S-X", "0": "O", "x": "B-Y", "-1": "E-Y", "": "I-Y", "+1": "B-X"},
              "other": 1})");
    const auto labels = load_labels(dir.path() / "config.json");
    ASSERT_TRUE(labels.has_value()) << labels.error();
    ASSERT_EQ(labels->size(), 3U);
    EXPECT_EQ((*labels)[0].tag, BioesTag::O);
    EXPECT_EQ((*labels)[1].tag, BioesTag::B);
    EXPECT_EQ((*labels)[2].tag, BioesTag::S);

    // Having no numeric key at all still counts as a successful load, with an empty list.
    write(dir.path() / "letters.json", R"({"id2label": {"a": "O"}})");
    EXPECT_TRUE(load_labels(dir.path() / "letters.json")->empty());
}

TEST(DataProtectionLabels, LoadLabelsNamesWhatIsWrong) {
    const testing::TempDir dir("tarn-dp-labels");
    const auto missing = load_labels(dir.path() / "absent.json");
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().starts_with("Failed to read Data Protection config: "))
        << missing.error();
    // In turn: id2label absent, a label that is not a string, a repeated key, a top level that is
    // no object, and text that is not JSON.
    for (const char* text :
         {R"({"labels": []})", R"({"id2label": {"0": 1}})",
          R"({"id2label": {"0": "O"}, "id2label": {"0": "O"}})", R"([1])", "not json"}) {
        write(dir.path() / "config.json", text);
        const auto labels = load_labels(dir.path() / "config.json");
        ASSERT_FALSE(labels.has_value()) << text;
        EXPECT_TRUE(labels.error().starts_with("Data Protection config is invalid: "))
            << labels.error();
    }
}

TEST(DataProtectionLabels, FilesPastTheJsonReadersBoundAreRefusedWithoutBeingReadWhole) {
    const testing::TempDir dir("tarn-dp-huge");
    const auto path = dir.path() / "config.json";
    write(path, R"({"id2label": {"0": "O"}})");
    // Grows the file to 4 GiB without writing that much; the added part reads as zeros.
    std::filesystem::resize_file(path, std::uintmax_t{4} << 30U);
    // The callback may use 512 MiB, far less than the file, so loading it whole would fail here
    // instead of returning the expected text.
    const auto answer = testing::run_with_memory_limit(512U << 20U, [&path] {
        const auto labels = load_labels(path);
        // The calibration loader meets the same file and reports no error, only zero biases; this
        // is the 0 at the end of the expected answer.
        const ViterbiBiases biases = load_viterbi_biases(path);
        return fmt::format("{} {}", labels ? std::string("read") : labels.error(),
                           biases.background_stay);
    });
    ASSERT_TRUE(answer) << answer.error();
    // The size in the message is one byte over the limit, not the 4 GiB of the file.
    EXPECT_EQ(*answer, fmt::format("Data Protection config is invalid: JSON text of {} bytes "
                                   "exceeds the limit of {} bytes 0",
                                   json::kMaxTextBytes + 1, json::kMaxTextBytes));
}

TEST(DataProtectionLabels, CalibrationTakesTheDefaultPointOrZeros) {
    const testing::TempDir dir("tarn-dp-calibration");
    const auto path = dir.path() / "viterbi_calibration.json";
    const std::string biases =
        R"("transition_bias_background_stay": 1, "transition_bias_background_to_start": 2,
           "transition_bias_end_to_background": 3, "transition_bias_end_to_start": 4,
           "transition_bias_inside_to_continue": 5, "transition_bias_inside_to_end": 6)";
    // The default point occurs twice and the later one counts, so no 9 may come through. The six
    // values differ from each other, which exposes two fields that were swapped.
    write(path, R"({"operating_points": {"default": {"biases": {"transition_bias_background_stay":
          9, "transition_bias_background_to_start": 9, "transition_bias_end_to_background": 9,
          "transition_bias_end_to_start": 9, "transition_bias_inside_to_continue": 9,
          "transition_bias_inside_to_end": 9}}, "strict": {"biases": {}}, "default": {"biases":
          {)" + biases +
                    "}}}}");
    const ViterbiBiases read = load_viterbi_biases(path);
    EXPECT_EQ(read.background_stay, 1.0F);
    EXPECT_EQ(read.background_to_start, 2.0F);
    EXPECT_EQ(read.end_to_background, 3.0F);
    EXPECT_EQ(read.end_to_start, 4.0F);
    EXPECT_EQ(read.inside_to_continue, 5.0F);
    EXPECT_EQ(read.inside_to_end, 6.0F);

    // A missing default point, a bias given twice and broken JSON each reset the whole set: the
    // valid values beside the repeated key are not kept either.
    for (const std::string& text :
         {std::string("{}"),
          std::string(R"({"operating_points": {"other": {"biases": {)") + biases + "}}}}",
          std::string(R"({"operating_points": {"default": {"biases": {)") + biases +
              R"(, "transition_bias_inside_to_end": 7}}}})",
          std::string("broken")}) {
        write(path, text);
        const ViterbiBiases zero = load_viterbi_biases(path);
        EXPECT_EQ(zero.background_stay, 0.0F) << text;
        EXPECT_EQ(zero.inside_to_end, 0.0F) << text;
    }
    EXPECT_EQ(load_viterbi_biases(dir.path() / "absent.json").end_to_start, 0.0F);
}

TEST(DataProtectionViterbi, FindsTheBestWellFormedPath) {
    // Greedy per token would give I-X first and B-X last; neither is allowed there.
    const auto scores = rows({{0.0F, 1.0F, 3.0F, 0.0F, 0.0F, 0, 0, 0, 0},
                              {0.0F, 0.0F, 2.0F, 0.0F, 0.0F, 0, 0, 0, 0},
                              {0.0F, 0.0F, 0.0F, 1.5F, 0.0F, 0, 0, 0, 0},
                              {1.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0, 0, 0, 0},
                              {0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0, 0, 0, 4.0F}});
    // B-X I-X E-X O S-Y totals 1 + 2 + 1.5 + 1 + 4 = 9.5. The first token gives up the 3 of I-X,
    // because a path cannot begin inside an entity.
    EXPECT_EQ(decode_labels_viterbi(scores, 5, kLabels, {}),
              (std::vector<std::size_t>{1, 2, 3, 0, 8}));
}

TEST(DataProtectionViterbi, NeverContinuesAnEntityUnderAnotherName) {
    // B-X then I-Y scores highest token by token, but I-Y may only follow B-Y or I-Y.
    const auto scores = rows({{0, 5.0F, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 5.0F, 0}});
    const auto path = decode_labels_viterbi(scores, 2, kLabels, {});
    ASSERT_EQ(path.size(), 2U);
    EXPECT_FALSE(path[0] == 1 && path[1] == 7);
    // Going from index 1 to index 7 would total 10 but changes the entity. B-X E-X and B-Y E-Y
    // both total 5, and the tie goes to the lower index.
    EXPECT_EQ(path, (std::vector<std::size_t>{1, 3}));
}

TEST(DataProtectionViterbi, ASingleTokenIsOutsideOrSingle) {
    // The three 9s belong to B-X, I-X and E-X, which cannot stand alone. Among the labels that
    // can, S-X with 2 beats O with 1.
    EXPECT_EQ(
        decode_labels_viterbi(rows({{1.0F, 9.0F, 9.0F, 9.0F, 2.0F, 0, 0, 0, 0}}), 1, kLabels, {}),
        (std::vector<std::size_t>{4}));
    // Only B and I labels: nothing well-formed ends; the fallback takes the best, ties to the
    // highest index.
    const auto open = labels_of({"B-X", "I-X", "B-Y"});
    // Indices 0 and 2 both score 2 and the fallback returns 2, the opposite of the tie rule in the
    // regular search.
    EXPECT_EQ(decode_labels_viterbi(rows({{2.0F, 1.0F, 2.0F}}), 1, open, {}),
              (std::vector<std::size_t>{2}));
    // Without tokens or without labels the path is empty, even when scores are passed.
    EXPECT_TRUE(decode_labels_viterbi({}, 0, kLabels, {}).empty());
    EXPECT_TRUE(decode_labels_viterbi(rows({{1.0F}}), 1, {}, {}).empty());
}

TEST(DataProtectionViterbi, TiesKeepTheLowerIndex) {
    // O and S-X end equally well.
    EXPECT_EQ(decode_labels_viterbi(rows({{1.0F, 0, 0, 0, 1.0F, 0, 0, 0, 0}}), 1, kLabels, {}),
              (std::vector<std::size_t>{0}));
}

TEST(DataProtectionViterbi, CalibrationShiftsTheBalance) {
    // A weak two-token entity: unbiased, staying outside wins; a bias towards starting and
    // ending an entity turns it into B-X E-X.
    const auto scores =
        rows({{1.0F, 0.8F, 0, 0, 0, 0, 0, 0, 0}, {1.0F, 0, 0, 0.8F, 0, 0, 0, 0, 0}});
    // O O totals 2.0 against 1.6 for B-X E-X.
    EXPECT_EQ(decode_labels_viterbi(scores, 2, kLabels, {}), (std::vector<std::size_t>{0, 0}));
    ViterbiBiases biases;
    biases.inside_to_end = 1.0F;
    // The step from B-X to E-X earns the bias of 1.0, which lifts the entity to 2.6, above the 2.0
    // of O O.
    EXPECT_EQ(decode_labels_viterbi(scores, 2, kLabels, biases), (std::vector<std::size_t>{1, 3}));
    biases = {};
    biases.background_stay = -1.0F;
    // Staying outside costs more now; S-X S-X (end to start) or B-X E-X win.
    const auto shifted = decode_labels_viterbi(scores, 2, kLabels, biases);
    // The step from O to O now costs 1, which leaves O O at 1.0, below the 1.6 of B-X E-X.
    EXPECT_NE(shifted, (std::vector<std::size_t>{0, 0}));
}

TEST(DataProtectionViterbi, ALabelWithoutEntityCannotBeContinued) {
    const auto labels = labels_of({"O", "B", "I", "E"});
    const auto scores = rows({{0, 5.0F, 0, 0}, {0, 0, 0, 5.0F}});
    // Two absent entities do not count as the same one, so B cannot lead to E although the pair
    // would total 10. O O is the only well-formed path left, with a total of 0.
    EXPECT_EQ(decode_labels_viterbi(scores, 2, labels, {}), (std::vector<std::size_t>{0, 0}));
}

} // namespace
} // namespace tarn::policies::data_protection
