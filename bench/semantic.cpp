// Figures for semantic search; prints, never asserts.
//   bench_semantic [vectors] [queries]
// Goals: a KNN search of the vector store over 100,000 vectors within 1.1x of the same sqlite-vec
// query run raw on an open connection (the floor); embedding one batch of 256 chunks at no less
// than 0.9x the throughput of ONNX Runtime's own Node binding running the same graph on the same
// token ids (the floor). The session alone on those ids shows the share of the tokeniser.

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "elapsed.hpp"
#include "goal_row.hpp"
#include "platform/onnx/session.hpp"
#include "platform/sqlite/row_reader.hpp"
#include "platform/sqlite/values.hpp"
#include "platform/tokenizer/tokenizer.hpp"
#include "semantic/embeddings/runtime.hpp"
#include "semantic/index/chunks.hpp"
#include "semantic/index/store.hpp"
#include "support/installed_embedding_model.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace tarn;
using Clock = std::chrono::steady_clock;
using bench::fail_with;
using bench::machine_load;
using bench::median;
using bench::millis_since;

// Of the raw sqlite-vec query, at most.
constexpr double kKnnGoal = 1.1;
// Of the Node binding's throughput, at least.
constexpr double kEmbeddingGoal = 0.9;

// The length must match the width of the store's vector column, as the results are both stored and
// used as queries. Independent normal values give directions spread evenly around the origin. The
// generator is passed by reference so that each call continues its sequence.
std::vector<float> random_vector(std::mt19937& random) {
    std::normal_distribution<float> normal;
    std::vector<float> vector(384);
    for (float& value : vector) {
        value = normal(random);
    }
    return vector;
}

// Fills the store's tables directly, in one transaction: the schema and metadata are the
// store's own, the rows what its upserts write.
void fill(const semantic::index::SemanticStore& store, std::size_t count, std::mt19937& random) {
    auto connection = store.connect();
    if (!connection || !store.ensure_schema(*connection)) {
        fail_with("could not open the vector file");
    }
    const auto model = semantic::embeddings::default_model_spec();
    // Without an open transaction each insert would commit by itself, and filling 100,000 rows
    // would be dominated by those commits.
    if (!connection->execute_script("BEGIN")) {
        fail_with("could not begin");
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::string text = fmt::format("chunk {}", i);
        // The item goes in first because its row id becomes the key of its vector. Every item has
        // its own source id and a single chunk numbered 0, so no two rows describe the same chunk.
        auto item = platform::sqlite::run_bound(
            *connection,
            "INSERT INTO semantic_items (source_type, source_id, chunk_index, content_hash, "
            "content_chars, indexed_at, model_id, model_revision, metadata_json) VALUES ('note', "
            "?1, 0, ?2, ?3, '2026-01-01T00:00:00+00:00', ?4, ?5, 'null')",
            {fmt::format("doc{}", i), semantic::index::content_hash(text), text.size(),
             model.model_id, model.revision});
        auto statement =
            connection->prepare("INSERT INTO semantic_vectors(rowid, embedding) VALUES (?1, ?2)");
        const auto blob = semantic::index::vector_to_blob(random_vector(random));
        // The row id ties the vector to the item just written, so it has to be read after that
        // insert and before the next one. The checks run left to right: a failed item insert stops
        // here before a stale id could be used.
        if (!item || !statement || !statement->bind_int64(1, connection->last_insert_rowid()) ||
            !statement->bind_blob(2, blob) || !platform::sqlite::run_to_end(*statement)) {
            fail_with("could not insert a vector");
        }
    }
    if (!connection->execute_script("COMMIT")) {
        fail_with("could not commit");
    }
}

void knn(std::size_t vectors, int queries) {
    // Declared first, so the folder outlives the store and the connection opened on the file
    // inside it.
    const testing::TempDir folder("tarn-bench-semantic");
    const semantic::index::SemanticStore store(folder.path() / "index.sqlite",
                                               semantic::embeddings::default_model_spec());
    // A fixed seed makes runs repeatable with the same standard library. The queries continue the
    // sequence that filled the store, so they are new vectors and not copies of stored ones.
    std::mt19937 random(11);
    const auto start = Clock::now();
    fill(store, vectors, random);
    fmt::print("filled {} vectors in {:.0f} ms\n", vectors, millis_since(start));

    // Opened once, outside the timed part, and kept for all queries. The store's search is handed
    // no connection, so whatever it needs to reach the file counts in its own time.
    auto raw = store.connect();
    if (!raw) {
        fail_with("could not open the floor's connection");
    }
    std::vector<double> ours;
    std::vector<double> floor;
    for (int i = 0; i < queries; ++i) {
        // Drawn before the clock starts and used for both searches, so each pair of timings
        // answers the same question.
        const std::vector<float> query = random_vector(random);
        auto began = Clock::now();
        auto hits = store.search(query, 10, {});
        ours.push_back(millis_since(began));
        // Both searches must find exactly ten rows, so the bench needs at least ten vectors to get
        // through.
        if (!hits || hits->size() != 10) {
            fail_with("the store's search failed");
        }

        // The floor's time covers preparing the statement, converting and binding the query, and
        // stepping through the rows.
        began = Clock::now();
        auto statement = raw->prepare(
            "SELECT rowid, distance FROM semantic_vectors WHERE embedding MATCH ?1 AND k = 10");
        const auto blob = semantic::index::vector_to_blob(query);
        std::size_t rows = 0;
        if (!statement || !statement->bind_blob(1, blob)) {
            fail_with("the floor's query failed");
        }
        // A step answers an error, true for a row or false at the end. Ten neighbours therefore
        // take eleven steps, the last one answering false. The rows are counted but their columns
        // are not read.
        while (true) {
            auto more = statement->step();
            if (!more) {
                fail_with("the floor's query failed");
            }
            if (!*more) {
                break;
            }
            ++rows;
        }
        // The time is taken before the row count is checked, as with the store's search above.
        floor.push_back(millis_since(began));
        if (rows != 10) {
            fail_with("the floor found another number of rows");
        }
    }
    const double ours_ms = median(ours);
    const double floor_ms = median(floor);
    fmt::print("KNN k=10 over {} vectors, median of {} queries  {}\n", vectors, queries,
               machine_load());
    fmt::print("  store search                  {:8.2f} ms\n", ours_ms);
    fmt::print("  floor: raw sqlite-vec query   {:8.2f} ms\n", floor_ms);
    fmt::print("  {:.2f}x the floor (goal <= {:.2f}x)\n", ours_ms / floor_ms, kKnnGoal);
    tarn::bench::print_goal_row(
        {"KNN search of 100,000 vectors vs raw sqlite-vec", ours_ms, floor_ms, kKnnGoal});
}

void embedding(int rounds) {
    const testing::InstalledEmbeddingModel installed;
    std::vector<semantic::embeddings::SemanticEmbeddingInput> inputs;
    std::vector<std::string> texts;
    const std::vector<std::string> words{"plan",   "a",       "trip",    "to",
                                         "tokyo",  "train",   "hotel",   "coffee",
                                         "garden", "flowers", "meeting", "budget"};
    // Lengths run from 40 words to 99 and start again at i = 60, so the batch needs padding.
    // Stepping by 3 through 12 words gives each text a cycle of four: text 0 repeats plan, to,
    // hotel, flowers, and text 1 repeats coffee, meeting, a, tokyo.
    for (int i = 0; i < 256; ++i) {
        std::string text;
        for (int w = 0; w < 40 + i % 60; ++w) {
            text += words[(i * 7 + w * 3) % words.size()] + " ";
        }
        texts.push_back(text);
        inputs.push_back({text, semantic::embeddings::SemanticEmbeddingKind::Document});
    }
    // Warm: loads the model once.
    if (!semantic::embeddings::embed_texts_sync(inputs)) {
        fail_with("the embedding pass failed");
    }
    // Started after the warming pass, so loading the model is not part of the figure.
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        if (!semantic::embeddings::embed_texts_sync(inputs)) {
            fail_with("the embedding pass failed");
        }
    }
    // Seconds for all rounds together, as are the session's and the floor's times below, so the
    // rates can be worked out alike.
    const double ours_s = millis_since(start) / 1000;

    auto tokenizer =
        platform::tokenizer::Tokenizer::from_file(installed.bundle_dir() / "tokenizer.json");
    // The limit has to be set before encoding; it caps each text at 512 ids and so also bounds the
    // padded length.
    if (!tokenizer || !tokenizer->set_truncation(512)) {
        fail_with("could not load the tokenizer");
    }
    std::vector<platform::tokenizer::Encoding> encodings;
    std::size_t sequence = 0;
    // Timed by itself for one pass over the batch, so that it enters neither the session's time
    // nor the floor's.
    const auto tokenising = Clock::now();
    encodings = *tokenizer->encode_batch(texts);
    const double tokenise_ms = millis_since(tokenising);
    // The longest encoding sets the width that all 256 rows are padded to.
    for (const auto& encoding : encodings) {
        sequence = std::max(sequence, encoding.ids.size());
    }
    std::vector<std::int64_t> ids;
    std::vector<std::int64_t> mask;
    for (const auto& encoding : encodings) {
        // Rows are laid end to end, so position i of text t lands at t * sequence + i. With a
        // longest text of 100 ids, one of 60 gets 40 zeros, and its mask holds 60 ones and then 40
        // zeros so that the model ignores the filling.
        for (std::size_t i = 0; i < sequence; ++i) {
            ids.push_back(i < encoding.ids.size() ? encoding.ids[i] : 0);
            mask.push_back(i < encoding.ids.size() ? 1 : 0);
        }
    }
    const Json shape{256, sequence};
    // Kept between 1 and 4: 16 cores give 4, 2 give 2, and an unknown count, reported as 0, gives
    // 1. The session and the Node binding get the same number, which keeps them comparable.
    const unsigned threads = std::min(4U, std::max(1U, std::thread::hardware_concurrency()));
    // Carries the same ids, mask and all-zero token types as the session's feeds below, and asks
    // for the same number of rounds.
    const Json request{
        {"inputs",
         {{"input_ids", {{"shape", shape}, {"values", ids}}},
          {"attention_mask", {{"shape", shape}, {"values", mask}}},
          {"token_type_ids",
           {{"shape", shape}, {"values", std::vector<std::int64_t>(ids.size(), 0)}}}}},
        {"threads", threads},
        {"repeat", rounds}};
    auto session = platform::onnx::Session::load(installed.model_file(),
                                                 {.intra_op_threads = static_cast<int>(threads)});
    if (!session) {
        fail_with("could not load the model: " + session.error().message);
    }
    // The shape and the type ids are named variables, so they stay alive through every run, as do
    // the ids and the mask.
    const std::vector<std::int64_t> dims{256, static_cast<std::int64_t>(sequence)};
    const std::vector<std::int64_t> types(ids.size(), 0);
    const std::vector<platform::onnx::Int64Input> feeds{
        {"input_ids", dims, ids}, {"attention_mask", dims, mask}, {"token_type_ids", dims, types}};
    const auto running = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        // Only the raw model output is requested; the time excludes tokenising and pooling, which
        // the embed pass includes.
        if (!session->run(feeds, {"last_hidden_state"})) {
            fail_with("the session run failed");
        }
    }
    const double session_s = millis_since(running) / 1000;
    const Json answer = testing::run_reference_model(installed.model_file(), request);
    if (!answer.contains("seconds")) {
        fail_with("the Node binding did not answer");
    }
    // The binding reports its own time for the repeats, so this call is not timed from outside.
    const double floor_s = answer["seconds"].get<double>();
    // Five rounds are 1,280 chunks; done in 2 s they make 640 chunks/s.
    const double ours_rate = 256.0 * rounds / ours_s;
    const double floor_rate = 256.0 * rounds / floor_s;
    fmt::print("embedding 256 chunks ({} tokens each, padded), {} rounds  {}\n", sequence, rounds,
               machine_load());
    fmt::print("  embed pass (tokenise, run, pool)       {:9.0f} chunks/s\n", ours_rate);
    fmt::print("  the session alone on the same ids      {:9.0f} chunks/s\n",
               256.0 * rounds / session_s);
    fmt::print("  floor: Node binding, same graph, ids   {:9.0f} chunks/s\n", floor_rate);
    // Here a higher ratio is better, the reverse of the KNN figure. With 2.0 s against a floor of
    // 1.9 s over five rounds, the throughput is 0.95x; the goal row sees the same result as 400 ms
    // against 380 ms, or 1.05x with at most 1.11x allowed.
    fmt::print("  {:.2f}x the floor's throughput (goal >= {:.2f}x); tokenising the batch alone "
               "{:.1f} ms\n",
               ours_rate / floor_rate, kEmbeddingGoal, tokenise_ms);
    // The throughput goal as a time: at most 1 / kEmbeddingGoal of the floor's time per batch.
    tarn::bench::print_goal_row({"embedding 256 chunks vs the ONNX Runtime Node binding",
                                 ours_s * 1000 / rounds, floor_s * 1000 / rounds,
                                 1 / kEmbeddingGoal});
}

} // namespace

int main(int argc, char** argv) {
    const std::size_t vectors = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
    // At least one query is needed for the medians to have a value.
    const int queries = argc > 2 ? std::atoi(argv[2]) : 30;
    knn(vectors, queries);
    // Five timed rounds, which makes six embedding passes with the warming one.
    embedding(5);
    return 0;
}
