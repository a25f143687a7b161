/*
 * Runs the vector store against SQLite files in temporary folders and pins down its ranking, its
 * write rules and its refusals. Small builders make a model spec, documents and random vectors;
 * the tests hand pairs of document and vector to the store and read the outcome back through
 * searches, counts and stats. A vector's length has to agree with the dimensions in the spec,
 * which is why tests with hand-written vectors ask for a model of four.
 */
#include "semantic/index/store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "support/temp_dir.hpp"

namespace tarn::semantic::index {
namespace {

using testing::TempDir;

EmbeddingModelSpec model(std::size_t dimensions = 384, std::string id = "test/model") {
    EmbeddingModelSpec spec;
    spec.model_id = std::move(id);
    spec.revision = "rev1";
    spec.variant = "onnx-fp32";
    spec.dimensions = dimensions;
    return spec;
}

// The generator comes in by reference and moves on with each call, so one seed yields a run of
// different vectors.
std::vector<float> random_vector(std::mt19937& random, std::size_t dimensions) {
    std::normal_distribution<float> normal;
    std::vector<float> vector(dimensions);
    for (float& value : vector) {
        value = normal(random);
    }
    return vector;
}

SemanticDocument document(std::string id, std::string text, std::int64_t chunk = 0,
                          std::optional<std::string> parent = std::nullopt) {
    return {.source_type = "note",
            .source_id = std::move(id),
            .parent_id = std::move(parent),
            .chunk_index = chunk,
            .text = std::move(text),
            .title = std::nullopt,
            .source_created_at = std::nullopt,
            .source_updated_at = std::nullopt,
            .metadata = Json{{"k", 1}}};
}

// An independent reference for the store's distance, summed in double to keep rounding far below
// the tolerance used. For {1, 0} and {1, 1} the dot product is 1 and the lengths are 1 and 1.414,
// giving about 0.293. Both vectors need the same length, and neither may be all zeros, as the
// division would then give NaN.
double cosine_distance(const std::vector<float>& a, const std::vector<float>& b) {
    double dot = 0;
    double aa = 0;
    double bb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        dot += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
    }
    return 1 - dot / (std::sqrt(aa) * std::sqrt(bb));
}

TEST(SemanticStoreTest, NearestNeighboursMatchABruteForceCosineOverTheSameVectors) {
    const TempDir folder("tarn-store");
    const SemanticStore store(folder.path() / "index.sqlite", model());
    std::mt19937 random(7);
    std::vector<std::vector<float>> vectors;
    std::vector<std::pair<SemanticDocument, std::vector<float>>> pairs;
    for (int i = 0; i < 1500; ++i) {
        vectors.push_back(random_vector(random, 384));
        pairs.emplace_back(document("doc" + std::to_string(i), "text " + std::to_string(i)),
                           vectors.back());
    }
    auto written = store.upsert_documents(pairs);
    ASSERT_TRUE(written.has_value()) << written.error().message;
    EXPECT_EQ(written->inserted, 1500U);

    for (int trial = 0; trial < 5; ++trial) {
        const std::vector<float> query = random_vector(random, 384);
        auto hits = store.search(query, 10, {});
        ASSERT_TRUE(hits.has_value()) << hits.error().message;
        std::vector<std::pair<double, int>> brute;
        for (int i = 0; i < 1500; ++i) {
            brute.emplace_back(cosine_distance(query, vectors[i]), i);
        }
        // Pairs order by distance first and index second, so position r holds the document
        // expected at rank r.
        std::ranges::sort(brute);
        ASSERT_EQ(hits->size(), 10U);
        for (std::size_t rank = 0; rank < 10; ++rank) {
            EXPECT_EQ((*hits)[rank].source_id, "doc" + std::to_string(brute[rank].second));
            EXPECT_NEAR((*hits)[rank].distance, brute[rank].first, 1e-5);
            // Score is one minus distance, held between -1 and 1: a distance of 0.25 scores 0.75,
            // and one that rounds to just below zero still scores 1.
            EXPECT_FLOAT_EQ((*hits)[rank].score,
                            std::clamp(1.0F - (*hits)[rank].distance, -1.0F, 1.0F));
            EXPECT_EQ((*hits)[rank].metadata, (Json{{"k", 1}}));
        }
    }
}

TEST(SemanticStoreTest, UnchangedTextIsSkippedAndChangedTextReplacesTheChunk) {
    const TempDir folder("tarn-store");
    const SemanticStore store(folder.path() / "index.sqlite", model(4));
    const std::vector<float> vector{1, 0, 0, 0};
    auto first =
        store.upsert_documents({{document("a", "alpha"), vector}, {document("b", "beta"), vector}});
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->inserted, 2U);

    // Only the title differs, and the text alone decides: a is skipped, while b with its new text
    // counts as updated.
    SemanticDocument retitled = document("a", "alpha");
    retitled.title = "New title";
    auto again =
        store.upsert_documents({{retitled, vector}, {document("b", "beta!"), {0, 1, 0, 0}}});
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->skipped, 1U);
    EXPECT_EQ(again->updated, 1U);
    EXPECT_EQ(again->inserted, 0U);

    // The store now holds beta! for b, so the old text beta no longer counts as unchanged, and c
    // was never stored.
    auto flags = store.unchanged_document_flags(
        {document("a", "alpha"), document("b", "beta"), document("c", "gamma")});
    ASSERT_TRUE(flags.has_value());
    EXPECT_EQ(*flags, (std::vector<bool>{true, false, false}));

    // The query equals the new vector of b. Had the first vector stayed in place, the distance
    // would be 1 instead of 0.
    auto hits = store.search({0, 1, 0, 0}, 1, {});
    ASSERT_TRUE(hits.has_value());
    ASSERT_EQ(hits->size(), 1U);
    EXPECT_EQ(hits->front().source_id, "b");
    EXPECT_NEAR(hits->front().distance, 0.0, 1e-6);
    EXPECT_EQ(hits->front().title, std::nullopt);
}

TEST(SemanticStoreTest, AVectorOfTheWrongLengthOrWithANaNFailsTheWholeBatch) {
    const TempDir folder("tarn-store");
    const SemanticStore store(folder.path() / "index.sqlite", model());
    std::vector<float> good(384, 0.5F);
    std::vector<float> short_one(383, 0.5F);
    std::vector<float> with_nan(384, 0.5F);
    with_nan[100] = std::nanf("");

    auto wrong_length =
        store.upsert_documents({{document("a", "one"), good}, {document("b", "two"), short_one}});
    ASSERT_FALSE(wrong_length.has_value());
    EXPECT_EQ(wrong_length.error().code, SemanticSearchErrorCode::InvalidRequest);
    EXPECT_EQ(wrong_length.error().message, "Semantic vector has 383 dimensions, expected 384.");

    auto not_finite =
        store.upsert_documents({{document("a", "one"), good}, {document("b", "two"), with_nan}});
    ASSERT_FALSE(not_finite.has_value());
    EXPECT_EQ(not_finite.error().message, "Semantic vector contains a non-finite value.");

    // The valid document a came first in both batches, so a count of zero shows that a refused
    // batch leaves nothing behind, not even the items ahead of the bad one.
    auto stats = store.index_stats("note");
    ASSERT_TRUE(stats.has_value());
    EXPECT_EQ(stats->indexed_chunks, 0U);
    EXPECT_EQ(stats->last_indexed_at, std::nullopt);

    auto query = store.search(short_one, 5, {});
    ASSERT_FALSE(query.has_value());
    EXPECT_EQ(query.error().message, "Semantic vector has 383 dimensions, expected 384.");
}

TEST(SemanticStoreTest, AFileMadeForAnotherModelOrDimensionIsRefusedByItsFirstDifferingKey) {
    const TempDir folder("tarn-store");
    const auto path = folder.path() / "index.sqlite";
    // A health check on the fresh path is enough to record the spec of eight dimensions in the
    // file.
    ASSERT_TRUE(SemanticStore(path, model(8)).health_check().has_value());

    auto other_dimension = SemanticStore(path, model(384)).health_check();
    ASSERT_FALSE(other_dimension.has_value());
    EXPECT_EQ(other_dimension.error().code, SemanticSearchErrorCode::IndexNotReady);
    EXPECT_EQ(other_dimension.error().message, "Semantic index metadata mismatch for dimensions.");

    // This spec differs in both id and dimensions, and the message names model_id, so the id is
    // compared first. The query has the 384 values its own spec asks for, which rules out a
    // refusal over length.
    auto other_model =
        SemanticStore(path, model(384, "other/model")).search(std::vector<float>(384, 1), 3, {});
    ASSERT_FALSE(other_model.has_value());
    EXPECT_EQ(other_model.error().message, "Semantic index metadata mismatch for model_id.");

    // The file still answers its own model.
    auto own = SemanticStore(path, model(8)).search(std::vector<float>(8, 1), 3, {});
    ASSERT_TRUE(own.has_value()) << own.error().message;
    EXPECT_TRUE(own->empty());
}

TEST(SemanticStoreTest, FiltersPruningAndRemoval) {
    const TempDir folder("tarn-store");
    const auto path = folder.path() / "index.sqlite";
    const SemanticStore store(path, model(4));
    auto written = store.upsert_documents({{document("a", "one", 0, "chat1"), {1, 0, 0, 0}},
                                           {document("a", "two", 1, "chat1"), {1, 0.1F, 0, 0}},
                                           {document("b", "three"), {1, 0.2F, 0, 0}},
                                           {document("c", "four", 0, "chat2"), {0, 0, 1, 0}}});
    ASSERT_TRUE(written.has_value());

    // Document b lies only about 0.019 from the query but has no parent, so the filter drops it
    // along with c. The two chunks of a remain, at distances 0 and about 0.005.
    auto in_chat1 = store.search({1, 0, 0, 0}, 10, {{}, {"chat1"}});
    ASSERT_TRUE(in_chat1.has_value());
    ASSERT_EQ(in_chat1->size(), 2U);
    EXPECT_EQ((*in_chat1)[0].chunk_index, 0);
    EXPECT_EQ((*in_chat1)[1].chunk_index, 1);

    // The list names what to keep: chunk 1 of a and the single chunk of b go, which makes two.
    auto pruned = store.delete_missing_source_chunks("note", {{"a", 0}, {"c", 0}});
    ASSERT_TRUE(pruned.has_value());
    EXPECT_EQ(*pruned, 2U);
    auto by_id = store.delete_source_ids("note", {"c", "never"});
    ASSERT_TRUE(by_id.has_value());
    EXPECT_EQ(*by_id, 1U);
    // An empty keep list keeps nothing, so the last chunk left, chunk 0 of a, is removed.
    auto rest = store.delete_missing_source_ids("note", {});
    ASSERT_TRUE(rest.has_value());
    EXPECT_EQ(*rest, 1U);

    // Deleting no ids from an index that was never made must succeed without creating its file.
    const SemanticStore untouched(folder.path() / "never.sqlite", model(4));
    auto none = untouched.delete_source_ids("note", {});
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(*none, 0U);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "never.sqlite"));

    ASSERT_TRUE(store.delete_all().has_value());
    // In write-ahead mode SQLite keeps two side files next to the database, and they have to go
    // with it.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        EXPECT_FALSE(std::filesystem::exists(path.string() + suffix)) << suffix;
    }
    EXPECT_TRUE(untouched.delete_all().has_value());
}

} // namespace
} // namespace tarn::semantic::index
