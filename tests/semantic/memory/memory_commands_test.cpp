/*
 * Drives the memory search commands from the outside: packs are written to the application
 * database with SQL, a reindex command turns them into chunks in the index, and a search command
 * answers from that index. The reindex answer is compared as a whole, so its five counts together
 * show what was embedded, left alone or removed. A search sees the packs only after a reindex has
 * run.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "semantic/semantic_fixture.hpp"

namespace tarn::semantic {
namespace {

using MemoryCommandTest = SemanticCommandTest;

// A pack with one revision and its search document.
std::string pack_sql(const std::string& id, const std::string& title, const std::string& content,
                     const std::string& tags = "[]") {
    // The arguments are pasted into quoted SQL, so they must not contain single quotes. The
    // revision id is derived from the pack id: p-exact gets p-exact-r1.
    return fmt::format(
        "INSERT INTO memory_packs (id, title) VALUES ('{0}', '{1}');"
        "INSERT INTO memory_pack_revisions (id, pack_id, revision_number) VALUES ('{0}-r1', "
        "'{0}', 1);"
        "INSERT INTO memory_pack_search_docs (pack_id, revision_id, title, summary, tags_json, "
        "content_text) VALUES ('{0}', '{0}-r1', '{1}', '', '{3}', '{2}');",
        id, title, content, tags);
}

TEST_F(MemoryCommandTest, ReindexEmbedsNewChunksOnceAndPrunesChunksThatAreGone) {
    std::string long_content;
    // Fifteen characters repeated 500 times make 7500, long enough to be split. Reviewed counts
    // packs while indexed counts chunks, hence two packs but seven chunks.
    for (int i = 0; i < 500; ++i) {
        long_content += "garden flowers ";
    }
    exec(pack_sql("p-travel", "Travel", "train to paris and a hotel"));
    exec(pack_sql("p-garden", "Garden", long_content));

    auto first = call("semantic_memory_search_reindex");
    ASSERT_TRUE(first.ok) << first.value.dump();
    EXPECT_EQ(
        first.value,
        (Json{{"reviewed", 2}, {"indexed", 7}, {"updated", 0}, {"skipped", 0}, {"deleted", 0}}))
        << first.value.dump();

    auto again = call("semantic_memory_search_reindex");
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(
        again.value,
        (Json{{"reviewed", 2}, {"indexed", 0}, {"updated", 0}, {"skipped", 7}, {"deleted", 0}}));

    // The garden pack shrinks to one chunk, which replaces its first and counts as updated. The
    // other six of the seven go: five from the garden pack and the one of the travel pack, whose
    // row is deleted.
    exec("UPDATE memory_pack_search_docs SET content_text = 'garden flowers' WHERE pack_id = "
         "'p-garden';"
         "DELETE FROM memory_pack_search_docs WHERE pack_id = 'p-travel';");
    auto edited = call("semantic_memory_search_reindex");
    ASSERT_TRUE(edited.ok);
    EXPECT_EQ(
        edited.value,
        (Json{{"reviewed", 1}, {"indexed", 0}, {"updated", 1}, {"skipped", 0}, {"deleted", 6}}));
}

TEST_F(MemoryCommandTest, SearchAnswersPackIdsNearestFirst) {
    // Its stored text holds every word of the query and nothing else.
    exec(pack_sql("p-exact", "cats", "sat on the mat"));
    exec(pack_sql("p-other", "Budget", "meeting notes about the budget plan"));
    exec(pack_sql("p-third", "Weather", "rain today and sunny tomorrow"));
    ASSERT_TRUE(call("semantic_memory_search_reindex").ok);

    auto hits = call("semantic_memory_search",
                     {{"query", "  cats\n\n[]\n\nsat on the mat  "}, {"limit", 2}});
    ASSERT_TRUE(hits.ok) << hits.value.dump();
    ASSERT_EQ(hits.value.size(), 2U);
    EXPECT_EQ(hits.value[0]["packId"], "p-exact");
    EXPECT_LE(hits.value[0]["distance"].get<double>(), hits.value[1]["distance"].get<double>());
    // Each hit carries exactly packId, distance and score.
    for (const Json& hit : hits.value) {
        EXPECT_EQ(hit.size(), 3U);
        EXPECT_NEAR(hit["score"].get<double>(), 1 - hit["distance"].get<double>(), 1e-6);
    }

    // A limit below one is raised to one, and without a limit all three packs fit in the answer.
    auto one = call("semantic_memory_search", {{"query", "budget"}, {"limit", -5}});
    ASSERT_TRUE(one.ok);
    EXPECT_EQ(one.value.size(), 1U);
    auto all = call("semantic_memory_search", {{"query", "budget"}});
    ASSERT_TRUE(all.ok);
    EXPECT_EQ(all.value.size(), 3U);
}

TEST_F(MemoryCommandTest, ABlankQueryIsRefusedBeforeAnythingIsEmbedded) {
    auto blank = call("semantic_memory_search", {{"query", "  \n "}});
    ASSERT_FALSE(blank.ok);
    EXPECT_EQ(blank.value, "invalid_request: Semantic search requires a query.");
    auto missing = call("semantic_memory_search", Json::object());
    ASSERT_FALSE(missing.ok);
}

TEST_F(MemoryCommandTest, WithoutTheModelReindexCountsNothingAndSearchSaysNotInstalled) {
    uninstall_model();
    exec(pack_sql("p-travel", "Travel", "train to paris"));
    // Without a model, reindexing is a successful no-op: the pack is not even reviewed, and no
    // index file is created. Searching, in contrast, has to report an error.
    auto reindex = call("semantic_memory_search_reindex");
    ASSERT_TRUE(reindex.ok) << reindex.value.dump();
    EXPECT_EQ(
        reindex.value,
        (Json{{"reviewed", 0}, {"indexed", 0}, {"updated", 0}, {"skipped", 0}, {"deleted", 0}}));
    EXPECT_FALSE(std::filesystem::exists(index_root() / "memory-bank.sqlite"));

    auto search = call("semantic_memory_search", {{"query", "paris"}});
    ASSERT_FALSE(search.ok);
    // Just the start of the message is compared; whatever follows the file name is left open.
    EXPECT_TRUE(search.value.get<std::string>().starts_with(
        "not_installed: Semantic Search is missing config.json: "))
        << search.value.dump();
}

} // namespace
} // namespace tarn::semantic
