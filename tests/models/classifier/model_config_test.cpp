/*
 * Checks how a classifier's config is read, how the entailment class is found in it, and how raw
 * scores become shares. The config cases go from JSON text through the typed reader to the index
 * lookup, so they cover parsing and lookup together. The file test runs under a memory bound to
 * show that an oversized config is refused early.
 */
#include "models/classifier/model_config.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include <fmt/format.h>

#include "models/classifier/softmax.hpp"
#include "platform/json/strict_parse.hpp"
#include "support/files.hpp"
#include "support/memory_limit.hpp"
#include "support/temp_dir.hpp"

namespace tarn::models::classifier {
namespace {

TEST(EntailmentIndex, IsTheFirstClassNamedEntailWithAnIndexKey) {
    struct Case {
        const char* config;
        std::optional<std::uint64_t> index;
    };
    // A key that is no index is skipped even if its label matches, and label2id is the fallback
    // when id2label gives nothing. "+1" is accepted as 1, while 99999999999999999999 is past the
    // 64-bit maximum of 18446744073709551615 and yields no index instead of a wrapped one.
    const std::vector<Case> cases = {
        {R"({"id2label":{"0":"CONTRADICTION","1":"NEUTRAL","2":"ENTAILMENT"}})", 2},
        {R"({"id2label":{"+1":"entailment"}})", 1},
        {R"({"id2label":{"x":"entailment","3":"Entails"}})", 3},
        {R"({"id2label":{"x":"entailment"},"label2id":{"entailment":4}})", 4},
        {R"({"label2id":{"entailment":"1"}})", 1},
        {R"({"label2id":{"entailment":1.5}})", std::nullopt},
        {R"({"label2id":{"entailment":-1}})", std::nullopt},
        {R"({"id2label":{"99999999999999999999":"entailment"}})", std::nullopt},
        {R"({"id2label":{"0":"neutral"},"label2id":{"neutral":0}})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const Case& expected : cases) {
        const auto config = json::read<OnnxTextClassificationConfig>(Json::parse(expected.config));
        ASSERT_TRUE(config) << expected.config << ": " << config.error();
        EXPECT_EQ(find_entailment_index(*config), expected.index) << expected.config;
    }
    EXPECT_FALSE(json::read<OnnxTextClassificationConfig>(Json::parse("3")));
    EXPECT_FALSE(json::read<OnnxTextClassificationConfig>(
        Json::parse(R"({"max_position_embeddings":"x"})")));
}

TEST(OnnxTextClassificationConfigFile, IsRefusedPastTheParsersBoundWithoutBeingReadWhole) {
    const testing::TempDir folder("tarn-model-config");
    const auto file = folder.path() / "config.json";
    testing::write_file(file, "{");
    // Grows the file to 4 GiB without writing that much content. Reading it whole could not fit in
    // the 512 MiB allowed below.
    std::filesystem::resize_file(file, std::uintmax_t{4} << 30U);
    const auto answer = testing::run_with_memory_limit(512U << 20U, [&file] {
        const auto config = read_onnx_text_classification_config(file);
        return config ? std::string("read") : config.error();
    });
    ASSERT_TRUE(answer) << answer.error();
    // The size reported is one byte past the limit and not the 4 GiB of the file, because reading
    // stops as soon as the limit is known to be exceeded.
    EXPECT_EQ(*answer, fmt::format("Failed to parse local model config: JSON text of {} bytes "
                                   "exceeds the limit of {} bytes",
                                   json::kMaxTextBytes + 1, json::kMaxTextBytes));
}

TEST(Softmax, SharesOneAmongTheOptionsAndFallsBackToEqualShares) {
    const auto shares = softmax({1.0F, 2.0F, 3.0F});
    // Weights relative to the largest value: about 0.135 + 0.368 + 1 = 1.503, so the shares are
    // about 0.09, 0.245 and 0.665.
    const float sum = std::exp(-2.0F) + std::exp(-1.0F) + 1.0F;
    ASSERT_EQ(shares.size(), 3u);
    EXPECT_NEAR(shares[0], std::exp(-2.0F) / sum, 1e-7);
    EXPECT_NEAR(shares[2], 1.0F / sum, 1e-7);
    EXPECT_EQ(softmax({-40.0F}), std::vector<float>{1.0F});
    // exp(1000) overflows a float to infinity, and infinity over infinity is NaN, so this holds
    // only if the values are shifted before exponentiation.
    EXPECT_EQ(softmax({1000.0F, 1000.0F}), (std::vector<float>{0.5F, 0.5F}));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A single NaN makes the whole result equal shares, here 1/4 each, so no NaN reaches the
    // caller.
    EXPECT_EQ(softmax({1.0F, nan, 3.0F, 4.0F}), (std::vector<float>{0.25F, 0.25F, 0.25F, 0.25F}));
    EXPECT_TRUE(softmax({}).empty());
}

} // namespace
} // namespace tarn::models::classifier
