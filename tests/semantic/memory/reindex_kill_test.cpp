// A memory reindex killed with SIGKILL part-way must leave an index whose every item has its
// vector, and the next reindex must catch up: the test binary starts itself as a child that
// reindexes, the parent kills it once some batches are in, then reindexes in process.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "platform/sqlite/connection.hpp"
#include "platform/sqlite/values.hpp"
#include "semantic/index/store.hpp"
#include "semantic/memory/reindex.hpp"
#include "semantic/semantic_fixture.hpp"
#include "support/process.hpp"
#include "support/test_app.hpp"

namespace tarn::semantic {
namespace {

using index::SemanticStore;

// Gate for the child test. It is set only in the environment handed to the spawned process, so an
// ordinary run of the whole binary skips that test.
constexpr const char* kChildVariable = "TARN_SEMANTIC_REINDEX_CHILD";
constexpr int kPacks = 400;
constexpr int kTrials = 6;

// Does the child's work: it builds its own application from the inherited environment and blocks
// until the reindex ends. The parent normally kills it before the last assertion is reached.
TEST(MemoryReindexKillChild, ReindexesUntilKilled) {
    if (std::getenv(kChildVariable) == nullptr) {
        GTEST_SKIP() << "runs only as the child of the kill trials";
    }
    testing::TestApp app;
    auto result =
        app.handle().runtime().block_on(memory::reindex_semantic_memory_search(app.handle()));
    ASSERT_TRUE(result.has_value()) << result.error().message;
}

// Runs a query that yields one number. A failed read, a null or an empty result gives -1, which is
// below any wanted count, so polling simply goes on while the child has not created its tables
// yet.
std::int64_t count(platform::sqlite::Connection& connection, const char* sql) {
    std::int64_t value = -1;
    auto read = platform::sqlite::for_each_row(
        connection, sql, {}, {}, [&](const platform::sqlite::RowReader& row) -> Status {
            value = row.integer_at(0).value_or(-1);
            return {};
        });
    return read ? value : -1;
}

class MemoryReindexKillTest : public SemanticCommandTest {
protected:
    // Seeds the packs in one script after the base fixture has opened the database. Each text is
    // short enough for a single chunk, so packs and chunks can be compared one to one; pack 3
    // reads "coffee 3 garden 21 travel".
    void SetUp() override {
        SemanticCommandTest::SetUp();
        std::string sql;
        for (int i = 0; i < kPacks; ++i) {
            sql += fmt::format(
                "INSERT INTO memory_packs (id, title) VALUES ('p{0}', 'Pack {0}');"
                "INSERT INTO memory_pack_revisions (id, pack_id, revision_number) VALUES "
                "('p{0}-r', 'p{0}', 1);"
                "INSERT INTO memory_pack_search_docs (pack_id, revision_id, title, summary, "
                "content_text) VALUES ('p{0}', 'p{0}-r', 'Pack {0}', 'notes {0}', 'coffee {0} "
                "garden {1} travel');",
                i, i * 7);
        }
        exec(sql);
    }

    std::filesystem::path index_file() const { return index_root() / "memory-bank.sqlite"; }
};

TEST_F(MemoryReindexKillTest, AReindexKilledPartWayLeavesAConsistentIndexThatTheNextOneCompletes) {
    int killed_part_way = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
        SCOPED_TRACE(fmt::format("trial {}", trial));
        auto environment = testing::current_environment();
        environment[kChildVariable] = "1";
        // The link /proc/self/exe leads back to this same test binary, and the filter limits the
        // child to the one gated test.
        auto child = testing::ChildProcess::spawn(
            {.argv = {"/proc/self/exe", "--gtest_filter=MemoryReindexKillChild.*"},
             .environment = environment});
        ASSERT_TRUE(child.has_value()) << child.error();
        // Kill once at least this many chunks stand in the index (each trial a little later).
        const std::int64_t wanted = 32 + 40 * trial;
        // Thresholds run from 32 in the first trial to 232 in the last, all below the 400 chunks
        // of a full index.
        bool killed = false;
        for (int poll = 0; poll < 20000 && !killed; ++poll) {
            if (child->wait_for_exit(std::chrono::milliseconds(0))) {
                break;
            }
            if (std::filesystem::exists(index_file())) {
                // The parent only looks on: it must not create the file itself, and it gives up on
                // a locked database after 50 milliseconds and tries again in the next round.
                auto reader = platform::sqlite::Connection::open(
                    index_file(),
                    {.busy_timeout = std::chrono::milliseconds(50), .create_if_missing = false});
                if (reader && count(*reader, "SELECT COUNT(*) FROM semantic_items") >= wanted) {
                    ::kill(child->pid(), SIGKILL);
                    killed = true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The child has to be gone before the index is examined, or it could still be writing.
        child->wait_for_exit(std::chrono::seconds(10));

        // Every item has its vector, and the file is sound.
        const SemanticStore check_store(index_file(), embeddings::default_model_spec());
        ASSERT_TRUE(check_store.health_check().has_value());
        auto connection = check_store.connect();
        ASSERT_TRUE(connection.has_value());
        EXPECT_EQ(count(*connection, "SELECT COUNT(*) FROM semantic_items"),
                  count(*connection, "SELECT COUNT(*) FROM semantic_vectors"));
        // Equal totals could hide an item without a vector next to a vector without an item, so
        // the link itself is checked as well.
        EXPECT_EQ(
            count(*connection,
                  "SELECT COUNT(*) FROM semantic_items WHERE vector_id NOT IN (SELECT rowid FROM "
                  "semantic_vectors)"),
            0);
        // SQLite answers a sound file with the single row ok, so any other row is damage.
        EXPECT_EQ(
            count(*connection,
                  "SELECT COUNT(*) FROM pragma_integrity_check WHERE integrity_check <> 'ok'"),
            0);

        const std::int64_t left = count(*connection, "SELECT COUNT(*) FROM semantic_items");
        // A kill that landed after the last chunk proves nothing about interruption and is not
        // counted.
        if (killed && left < kPacks) {
            ++killed_part_way;
        }

        auto caught_up = call("semantic_memory_search_reindex");
        ASSERT_TRUE(caught_up.ok) << caught_up.value.dump();
        EXPECT_EQ(caught_up.value["reviewed"], kPacks);
        // Chunks that survived the kill are skipped and the rest are embedded: with 96 left
        // behind, 304 would be indexed.
        EXPECT_EQ(caught_up.value["indexed"].get<int>() + caught_up.value["skipped"].get<int>(),
                  kPacks);
        auto stats = check_store.index_stats("memory_pack");
        ASSERT_TRUE(stats.has_value());
        EXPECT_EQ(stats->indexed_chunks, static_cast<std::uint64_t>(kPacks));

        // The next child must start from an empty index; otherwise the threshold would be met at
        // once and there would be nothing left to interrupt.
        ASSERT_TRUE(check_store.delete_all().has_value());
    }
    EXPECT_GE(killed_part_way, kTrials / 2) << "the reindex ended before most kills";
}

} // namespace
} // namespace tarn::semantic
