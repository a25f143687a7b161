#include "semantic/embeddings/runtime.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "platform/tokenizer/tokenizer.hpp"
#include "semantic/embeddings/bundle.hpp"
#include "semantic/embeddings/vectors.hpp"
#include "support/installed_embedding_model.hpp"

namespace tarn::semantic::embeddings {
namespace {

using Kind = SemanticEmbeddingKind;
using testing::InstalledEmbeddingModel;

double norm(const std::vector<float>& vector) {
    double sum = 0;
    for (float value : vector) {
        sum += double(value) * value;
    }
    return std::sqrt(sum);
}

// The reference: our tokenizer's ids as one padded batch, run by ONNX Runtime's Node binding,
// the first token's vector of each row scaled to unit length.
std::vector<std::vector<float>> reference_vectors(const InstalledEmbeddingModel& installed,
                                                  const std::vector<std::string>& texts) {
    auto tokenizer =
        platform::tokenizer::Tokenizer::from_file(installed.bundle_dir() / "tokenizer.json");
    EXPECT_TRUE(tokenizer.has_value());
    std::size_t sequence = 0;
    std::vector<platform::tokenizer::Encoding> encodings;
    for (const std::string& text : texts) {
        encodings.push_back(*tokenizer->encode(text));
        sequence = std::max(sequence, encodings.back().ids.size());
    }
    const std::uint32_t pad = *tokenizer->token_to_id("[PAD]");
    std::vector<std::int64_t> ids;
    std::vector<std::int64_t> mask;
    for (const auto& encoding : encodings) {
        for (std::size_t i = 0; i < sequence; ++i) {
            ids.push_back(i < encoding.ids.size() ? encoding.ids[i] : pad);
            mask.push_back(i < encoding.ids.size() ? 1 : 0);
        }
    }
    const Json shape{texts.size(), sequence};
    const Json request{
        {"inputs",
         {{"input_ids", {{"shape", shape}, {"values", ids}}},
          {"attention_mask", {{"shape", shape}, {"values", mask}}},
          {"token_type_ids",
           {{"shape", shape}, {"values", std::vector<std::int64_t>(ids.size(), 0)}}}}}};
    const Json answer = testing::run_reference_model(installed.model_file(), request);
    const Json& values = answer.at("last_hidden_state").at("values");
    std::vector<std::vector<float>> vectors;
    for (std::size_t row = 0; row < texts.size(); ++row) {
        std::vector<float> vector;
        for (std::size_t i = 0; i < 384; ++i) {
            vector.push_back(values[row * sequence * 384 + i].get<float>());
        }
        normalize_in_place(vector);
        vectors.push_back(std::move(vector));
    }
    return vectors;
}

TEST(EmbeddingRuntimeTest, EmbedsAsTheRuntimesNodeBindingDoesOnTheSameGraph) {
    const InstalledEmbeddingModel installed;
    const std::string prefix = "Represent this sentence for searching relevant passages: ";
    auto embedded =
        embed_texts_sync({{"cats", Kind::Query},
                          {"cats", Kind::Document},
                          {"the quick brown fox jumps over the lazy dog", Kind::Document}});
    ASSERT_TRUE(embedded.has_value()) << embedded.error().message;
    ASSERT_EQ(embedded->size(), 3U);

    const auto reference = reference_vectors(
        installed, {prefix + "cats", "cats", "the quick brown fox jumps over the lazy dog"});
    for (std::size_t row = 0; row < 3; ++row) {
        const auto& vector = (*embedded)[row].vector;
        ASSERT_EQ(vector.size(), 384U);
        EXPECT_NEAR(norm(vector), 1.0, 1e-5);
        for (std::size_t i = 0; i < 384; ++i) {
            ASSERT_NEAR(vector[i], reference[row][i], 1e-5) << "row " << row << " value " << i;
        }
    }
    EXPECT_NE((*embedded)[0].vector, (*embedded)[1].vector);
}

TEST(EmbeddingRuntimeTest, WordsPastTheTokenLimitDoNotChangeTheVector) {
    const InstalledEmbeddingModel installed;
    std::string long_text;
    for (int i = 0; i < 600; ++i) {
        long_text += "cat ";
    }
    auto embedded =
        embed_texts_sync({{long_text, Kind::Document}, {long_text + "dog tea", Kind::Document}});
    ASSERT_TRUE(embedded.has_value()) << embedded.error().message;
    EXPECT_EQ((*embedded)[0].vector, (*embedded)[1].vector);
}

TEST(EmbeddingRuntimeTest, ModelsThatPoolThemselvesOrTakeNoTokenTypesAreUsedAsTheyAre) {
    for (const testing::EmbeddingModelShape shape :
         {testing::EmbeddingModelShape{.pooled = true},
          testing::EmbeddingModelShape{.token_types = false}}) {
        const InstalledEmbeddingModel installed(shape);
        auto embedded =
            embed_texts_sync({{"hello world", Kind::Document}, {"cats", Kind::Document}});
        ASSERT_TRUE(embedded.has_value()) << embedded.error().message;
        ASSERT_EQ(embedded->size(), 2U);
        EXPECT_EQ((*embedded)[0].vector.size(), 384U);
        EXPECT_NEAR(norm((*embedded)[1].vector), 1.0, 1e-5);
    }
}

TEST(EmbeddingRuntimeTest, RefusesAModelOfAnotherWidthNamingItsOutputShape) {
    const InstalledEmbeddingModel installed({.hidden = 768});
    auto embedded = embed_texts_sync({{"cats", Kind::Document}, {"hello world", Kind::Document}});
    ASSERT_FALSE(embedded.has_value());
    EXPECT_EQ(embedded.error().code, SemanticSearchErrorCode::InferenceFailed);
    EXPECT_EQ(embedded.error().message,
              "Semantic Search returned unexpected output shape: [2, 4, 768]");
}

TEST(EmbeddingRuntimeTest, AMissingOrDamagedBundleIsRefusedAndNothingIsEmbedded) {
    const InstalledEmbeddingModel installed;
    {
        std::fstream model(installed.model_file(), std::ios::in | std::ios::out | std::ios::binary);
        model.seekp(100);
        model.put('\x7f');
    }
    auto damaged = embed_texts_sync({{"cats", Kind::Document}});
    ASSERT_FALSE(damaged.has_value());
    EXPECT_EQ(damaged.error().code, SemanticSearchErrorCode::ModelLoadFailed);
    EXPECT_EQ(damaged.error().message, "Semantic Search asset onnx/model.onnx failed validation.");

    std::filesystem::resize_file(installed.model_file(),
                                 std::filesystem::file_size(installed.model_file()) - 1);
    auto short_file = validate_bundle_at(installed.bundle_dir());
    ASSERT_FALSE(short_file.has_value());
    EXPECT_TRUE(
        short_file.error().message.starts_with("Semantic Search asset onnx/model.onnx has size "))
        << short_file.error().message;

    std::filesystem::remove(installed.bundle_dir() / "manifest.json");
    std::filesystem::remove(installed.model_file());
    auto missing = embed_texts_sync({{"cats", Kind::Document}});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().code, SemanticSearchErrorCode::NotInstalled);
    EXPECT_TRUE(missing.error().message.starts_with("Semantic Search is missing onnx/model.onnx: "))
        << missing.error().message;
}

TEST(EmbeddingRuntimeTest, ABundleWithoutItsManifestIsNotInstalled) {
    const InstalledEmbeddingModel installed;
    std::filesystem::remove(installed.bundle_dir() / "manifest.json");
    auto incomplete = validate_bundle_at(installed.bundle_dir());
    ASSERT_FALSE(incomplete.has_value());
    EXPECT_EQ(incomplete.error().code, SemanticSearchErrorCode::NotInstalled);
    EXPECT_EQ(incomplete.error().message, "Semantic Search setup is incomplete.");
}

TEST(EmbeddingVectorsTest, PoolingRefusesBuffersThatDoNotFitTheirShape) {
    const std::vector<float> values(2 * 3 * 4, 1.0F);
    const std::vector<std::int64_t> mask(6, 1);
    const std::vector<std::int64_t> no_tokens(6, 0);
    struct Case {
        std::size_t row;
        std::size_t values;
        std::size_t mask;
        bool mean;
        const char* message;
    };
    for (const Case& bad :
         {Case{2, 24, 6, false, "Embedding output batch index was out of bounds."},
          Case{0, 23, 6, false, "Embedding output had 23 values, expected 24."},
          Case{0, 24, 5, false, "Embedding attention mask did not match output shape."},
          Case{1, 24, 6, true, "Embedding output had no unmasked tokens."}}) {
        auto pooled =
            pool_embedding(std::span(values).first(bad.values), bad.row, 2, 3, 4,
                           std::span(bad.mean ? no_tokens : mask).first(bad.mask), bad.mean);
        ASSERT_FALSE(pooled.has_value()) << bad.message;
        EXPECT_EQ(pooled.error().message, bad.message);
    }
    std::vector<float> ramp(2 * 3 * 4);
    for (std::size_t i = 0; i < ramp.size(); ++i) {
        ramp[i] = static_cast<float>(i);
    }
    const std::vector<std::int64_t> two_tokens{1, 1, 0, 1, 1, 0};
    EXPECT_EQ(*pool_embedding(ramp, 1, 2, 3, 4, two_tokens, false),
              (std::vector<float>{12, 13, 14, 15}));
    EXPECT_EQ(*pool_embedding(ramp, 1, 2, 3, 4, two_tokens, true),
              (std::vector<float>{14, 15, 16, 17}));
}

TEST(EmbeddingVectorsTest, ZeroAndNotFiniteVectorsAreLeftUnscaled) {
    std::vector<float> zero(4, 0.0F);
    normalize_in_place(zero);
    EXPECT_EQ(zero, std::vector<float>(4, 0.0F));
    std::vector<float> with_nan{1, std::nanf(""), 2, 3};
    normalize_in_place(with_nan);
    EXPECT_EQ(with_nan[0], 1.0F);
    EXPECT_EQ(with_nan[3], 3.0F);
}

TEST(EmbeddingPrefixTest, OnlyTheKindsOwnPrefixIsPutInFront) {
    EmbeddingModelSpec spec = default_model_spec();
    EXPECT_EQ(apply_prefix(spec, Kind::Query, "cats"),
              "Represent this sentence for searching relevant passages: cats");
    EXPECT_EQ(apply_prefix(spec, Kind::Document, "cats"), "cats");
    spec.document_prefix = "passage: ";
    EXPECT_EQ(apply_prefix(spec, Kind::Document, "cats"), "passage: cats");
}

} // namespace
} // namespace tarn::semantic::embeddings
