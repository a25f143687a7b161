/*
 * Exercises text embedding from the prefix and the tokenizer through the model to vectors of unit
 * length, along with the checks on the installed bundle. The embedding call is not told which
 * model to use, so the runtime tests first create an installed model and keep it alive while they
 * embed. Results are compared with a separate run of the same graph, and failures by their code
 * and message. The later tests need no model: they hand small buffers straight to the pooling,
 * scaling and prefix functions, where the expected numbers can be worked out by hand.
 */
#include "semantic/embeddings/runtime.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "platform/tokenizer/tokenizer.hpp"
#include "semantic/embeddings/bundle.hpp"
#include "semantic/embeddings/vectors.hpp"
#include "support/installed_embedding_model.hpp"
#include "support/memory_limit.hpp"
#include "support/scoped_env.hpp"

namespace tarn::semantic::embeddings {
namespace {

using Kind = SemanticEmbeddingKind;
using testing::InstalledEmbeddingModel;

// Sums in double so that rounding over 384 floats stays well below the 1e-5 tolerance of the
// callers.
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
    // Ends as the length of the longest encoding. The batch is a rectangle, so shorter rows are
    // filled up to this length.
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
            // With encodings of 3 and 5 ids the sequence is 5, and the first row becomes three ids
            // and two pads with the mask 1 1 1 0 0.
            ids.push_back(i < encoding.ids.size() ? encoding.ids[i] : pad);
            mask.push_back(i < encoding.ids.size() ? 1 : 0);
        }
    }
    const Json shape{texts.size(), sequence};
    // The three inputs share one shape, so each needs rows times sequence values. The token types
    // are all zero because each text is a single segment.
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
            // The values lie flat in the order row, token, width, so this offset is the first
            // token of the row. With a sequence of 11, row 2 starts at 2 * 11 * 384 = 8448.
            vector.push_back(values[row * sequence * 384 + i].get<float>());
        }
        normalize_in_place(vector);
        vectors.push_back(std::move(vector));
    }
    return vectors;
}

TEST(EmbeddingRuntimeTest, EmbedsAsTheRuntimesNodeBindingDoesOnTheSameGraph) {
    const InstalledEmbeddingModel installed;
    // The reference run adds no prefix of its own, so the query's prefix is written out here and
    // joined to the text below. The two documents go in bare.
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
            // ASSERT stops at the first wrong value; EXPECT could report up to 3 * 384 = 1152 of
            // them.
            ASSERT_NEAR(vector[i], reference[row][i], 1e-5) << "row " << row << " value " << i;
        }
    }
    // The same word as a query and as a document must give different vectors, otherwise the prefix
    // never reached the model.
    EXPECT_NE((*embedded)[0].vector, (*embedded)[1].vector);
}

TEST(EmbeddingRuntimeTest, WordsPastTheTokenLimitDoNotChangeTheVector) {
    const InstalledEmbeddingModel installed;
    std::string long_text;
    // 600 words are more than the token limit, so the words added to the second text fall behind
    // the cut. Both rows then carry the same ids, which is why exact equality can be asked for.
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
        // Built anew on each pass, so one model is gone before the next is installed. Each shape
        // changes one field and leaves the others at their defaults.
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
    // The shape reads texts, tokens, width: two texts, padded to the four tokens of the longer
    // one, and 768 where 384 is expected.
    EXPECT_EQ(embedded.error().message,
              "Semantic Search returned unexpected output shape: [2, 4, 768]");
}

TEST(EmbeddingRuntimeTest, AMissingOrDamagedBundleIsRefusedAndNothingIsEmbedded) {
    const InstalledEmbeddingModel installed;
    {
        // Opening for both input and output keeps the existing content. One byte is overwritten
        // and the size stays the same, so only a check of the content can notice. The inner scope
        // closes the stream, which flushes the byte before the model is read.
        std::fstream model(installed.model_file(), std::ios::in | std::ios::out | std::ios::binary);
        model.seekp(100);
        model.put('\x7f');
    }
    auto damaged = embed_texts_sync({{"cats", Kind::Document}});
    ASSERT_FALSE(damaged.has_value());
    EXPECT_EQ(damaged.error().code, SemanticSearchErrorCode::ModelLoadFailed);
    EXPECT_EQ(damaged.error().message, "Semantic Search asset onnx/model.onnx failed validation.");

    // The content is already damaged, yet the complaint is now about the size, so the size is
    // judged before the content.
    std::filesystem::resize_file(installed.model_file(),
                                 std::filesystem::file_size(installed.model_file()) - 1);
    auto short_file = validate_bundle_at(installed.bundle_dir());
    ASSERT_FALSE(short_file.has_value());
    EXPECT_TRUE(
        short_file.error().message.starts_with("Semantic Search asset onnx/model.onnx has size "))
        << short_file.error().message;

    // With both files gone the message names the model file, not the incomplete setup reported
    // when the manifest alone is missing. The model file is therefore looked for first.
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

TEST(EmbeddingRuntimeTest, ACallThatRunsOutOfMemoryLeavesTheRuntimeUsable) {
    if (!testing::memory_limits_apply()) {
        GTEST_SKIP() << "this build cannot bound a child's memory";
    }
    const InstalledEmbeddingModel installed;
    // Two calls with a text whose prefixed copy needs more than the child may take, so each
    // ends abnormally; they are built here, as the child could not hold them either.
    std::vector<SemanticEmbeddingInput> huge_calls[2];
    for (auto& call : huge_calls) {
        // 128U << 20U is 134217728 characters, or 128 MiB, against the child's 112 MiB. The kind
        // must be Query, since a document has no prefix by default and would not need the prefixed
        // copy.
        call.push_back({std::string(128U << 20U, 'a'), Kind::Query});
    }
    // Turns a result into one line of text, because the child's answer comes back as a single
    // string.
    const auto outcome = [](const SemanticResult<std::vector<SemanticEmbedding>>& result) {
        return result ? std::string("embedded") : result.error().message;
    };
    auto lines = testing::run_with_memory_limit(112U << 20U, [&] {
        std::string answer = outcome(embed_texts_sync({{"cats", Kind::Query}}));
        // Moving passes the text on without a copy; a copy made here would use up the memory
        // before the embedding call begins.
        answer += "\n" + outcome(embed_texts_sync(std::move(huge_calls[0])));
        answer += "\n" + outcome(embed_texts_sync({{"cats", Kind::Query}}));
        answer += "\n" + outcome(embed_texts_sync(std::move(huge_calls[1])));
        // After the first failure the next call simply follows; after the second the cache is
        // cleared in between. Both ways back must end in a working runtime.
        clear_runtime_cache();
        answer += "\n" + outcome(embed_texts_sync({{"cats", Kind::Query}}));
        return answer;
    });
    ASSERT_TRUE(lines.has_value()) << lines.error();
    EXPECT_EQ(*lines, "embedded\n"
                      "Semantic Search runtime is unavailable.\n"
                      "embedded\n"
                      "Semantic Search runtime is unavailable.\n"
                      "embedded");
}

TEST(EmbeddingModelSpecTest, TheBuiltInAssetsArePinnedToTheRevisionsFiles) {
    // Unset for the length of this test, so that a table named in the environment cannot stand in
    // for the built-in one.
    const testing::ScopedEnv no_table{{kAssetTableVariable, std::nullopt}};
    const auto assets = asset_specs();
    ASSERT_EQ(assets.size(), 3U);
    const struct {
        const char* path;
        const char* sha256;
        std::uint64_t size;
    } expected[] = {
        {"config.json", "094f8e891b932f2000c92cfc663bac4c62069f5d8af5b5278c4306aef3084750", 743},
        {"tokenizer.json", "d241a60d5e8f04cc1b2b3e9ef7a4921b27bf526d9f6050ab90f9267a1f9e5c66",
         711396},
        {"onnx/model.onnx", "828e1496d7fabb79cfa4dcd84fa38625c0d3d21da474a00f08db0f559940cf35",
         133093490},
    };
    // Assets and expected rows are matched by position, so their order matters too. The size
    // assertion above keeps the index within both lists.
    for (std::size_t i = 0; i < assets.size(); ++i) {
        EXPECT_EQ(assets[i].relative_path, expected[i].path);
        EXPECT_EQ(assets[i].hub_path, expected[i].path);
        EXPECT_EQ(assets[i].sha256, expected[i].sha256) << expected[i].path;
        EXPECT_EQ(assets[i].size, expected[i].size) << expected[i].path;
    }
    // The base ends in a slash and the result has just one at that place, so the slash is not
    // doubled.
    EXPECT_EQ(asset_url("https://hub.example/", assets[2]),
              "https://hub.example/BAAI/bge-small-en-v1.5/resolve/"
              "5c38ec7c405ec4b44b94cc5a9bb96e735b38267a/onnx/model.onnx");
}

TEST(EmbeddingVectorsTest, PoolingRefusesBuffersThatDoNotFitTheirShape) {
    // Sized for 2 rows of 3 tokens with width 4, so 24 values and a mask of 6 fit exactly.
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
    // Each case breaks one rule: row 2 is past the last row, 1; 23 values are one too few; a mask
    // of 5 misses a token; and an all-zero mask leaves a mean with nothing to divide by.
    for (const Case& bad :
         {Case{2, 24, 6, false, "Embedding output batch index was out of bounds."},
          Case{0, 23, 6, false, "Embedding output had 23 values, expected 24."},
          Case{0, 24, 5, false, "Embedding attention mask did not match output shape."},
          Case{1, 24, 6, true, "Embedding output had no unmasked tokens."}}) {
        // Taking the first part of a span shortens the view without copying, while the stated
        // dimensions stay 2, 3 and 4.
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
    // Each value in the ramp equals its index, so row 1 starts at 1 * 3 * 4 = 12, and its first
    // token is 12 to 15.
    EXPECT_EQ(*pool_embedding(ramp, 1, 2, 3, 4, two_tokens, false),
              (std::vector<float>{12, 13, 14, 15}));
    // The mean covers the two unmasked tokens, 12 to 15 and 16 to 19, so the first value is (12 +
    // 16) / 2 = 14. The third token is masked and must not count. Pooling does not scale the
    // result.
    EXPECT_EQ(*pool_embedding(ramp, 1, 2, 3, 4, two_tokens, true),
              (std::vector<float>{14, 15, 16, 17}));
}

TEST(EmbeddingVectorsTest, APooledOutputShorterThanItsShapeFailsTheWholeBatch) {
    EmbeddingModelSpec spec = default_model_spec();
    spec.dimensions = 4;
    const std::vector<std::int64_t> shape{3, 4};
    const std::vector<std::int64_t> mask(3, 1);
    const std::vector<float> two_rows(2 * 4, 0.5F);
    // A shape of two dimensions is an output that is already pooled. Two rows hold 8 values where
    // 3 * 4 = 12 are needed, and the whole call fails instead of returning the two vectors it
    // could fill.
    auto vectors = output_vectors(spec, shape, two_rows, 3, 1, mask);
    ASSERT_FALSE(vectors.has_value());
    EXPECT_EQ(vectors.error().message, "Embedding output had 8 values, expected 12.");
    const std::vector<float> three_rows(3 * 4, 0.5F);
    EXPECT_EQ(output_vectors(spec, shape, three_rows, 3, 1, mask)->size(), 3u);
}

TEST(EmbeddingVectorsTest, ZeroAndNotFiniteVectorsAreLeftUnscaled) {
    std::vector<float> zero(4, 0.0F);
    normalize_in_place(zero);
    EXPECT_EQ(zero, std::vector<float>(4, 0.0F));
    // Dividing by a length that is NaN would turn every value into NaN, so the vector must stay as
    // it was. Single elements are compared because NaN is not equal to itself.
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
    // The document prefix starts out empty, as the line above shows. Prefix and text are joined
    // with nothing in between, so a prefix has to bring its own trailing space.
    spec.document_prefix = "passage: ";
    EXPECT_EQ(apply_prefix(spec, Kind::Document, "cats"), "passage: cats");
}

} // namespace
} // namespace tarn::semantic::embeddings
