/*
 * Runs the checkpoint commands by name with JSON arguments and checks the replies and error texts
 * a caller gets, then captures one turn from several threads by calling the operations directly.
 * The round trip follows a turn's life: capture, change the file, store the reply's end, undo, and
 * a second undo that is refused. The refusals cover paths outside the workspace, unusable ids and
 * arguments of the wrong shape.
 */
#include <gtest/gtest.h>

#include <thread>

#include "checkpoint_fixture.hpp"
#include "support/command_harness.hpp"
#include "support/files.hpp"
#include "turns/checkpoints/operations.hpp"

namespace tarn::turns::checkpoints {
namespace {

namespace fs = std::filesystem;
using tarn::testing::CommandHarness;
using tarn::testing::write_file;

TEST(TurnCheckpointIpc, CommandsRoundTripThroughTheCommandTable) {
    CommandHarness harness;
    tarn::testing::TempDir workspace;
    write_file(workspace / "file.txt", "before");
    const std::string file = (workspace / "file.txt").string();
    const Json ids = {{"conversationId", "c"}, {"turnId", "t"}};

    Json capture = ids;
    // The same file twice makes one entry, so the reply below is 1 and not 2.
    capture["paths"] = {file, file};
    capture["workspaceRoot"] = workspace.path().string();
    const auto captured = harness.call("checkpoint_turn_files", capture);
    ASSERT_TRUE(captured.ok) << captured.value;
    EXPECT_EQ(captured.value, 1);
    EXPECT_TRUE(fs::exists(harness.config_dir() / "turn-checkpoints" / "c" / "t" / "index.json"));
    EXPECT_EQ(harness.call("turn_checkpoint_file_count", ids).value, 1);

    write_file(workspace / "file.txt", "after");
    // Comes after the write above, which thereby counts as the reply's own change; the other way
    // round the undo would refuse the file as changed later. The harness has its own config
    // folder, so the free function is given the database path.
    testing::finish_reply(harness.config_dir() / "vesk-tarn.db", "c", "t");
    const auto restored = harness.call("restore_turn_checkpoint", ids);
    ASSERT_TRUE(restored.ok) << restored.value;
    EXPECT_EQ(restored.value,
              Json({{"restored", {file}}, {"deleted", Json::array()}, {"skipped", Json::array()}}));
    EXPECT_EQ(tarn::testing::read_file(workspace / "file.txt"), "before");
    // The undone turn offers nothing more, which is what the next call runs into.
    EXPECT_EQ(harness.call("turn_checkpoint_file_count", ids).value, 0);
    const auto again = harness.call("restore_turn_checkpoint", ids);
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.value, "The file changes from this reply were already undone.");

    Json outside = ids;
    outside["paths"] = {"/etc/hostname"};
    outside["workspaceRoot"] = workspace.path().string();
    const auto refused = harness.call("checkpoint_turn_files", outside);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "Failed to snapshot /etc/hostname: the path is outside the workspace");

    // Dots and slashes are dropped from ids, so "../" leaves nothing and is refused instead of
    // leading up a folder.
    const auto bad_id =
        harness.call("restore_turn_checkpoint", {{"conversationId", "../"}, {"turnId", "t"}});
    EXPECT_FALSE(bad_id.ok);
    EXPECT_EQ(bad_id.value, "invalid checkpoint id");
}

TEST(TurnCheckpointIpc, MalformedArgumentsAreRefused) {
    CommandHarness harness;
    // Each call is paired with the argument the error must name. A missing "paths" is reported
    // like one of the wrong type, and an empty list is fine in itself, so the last two calls fail
    // on the other key.
    const std::vector<std::pair<Json, std::string>> calls = {
        {{{"conversationId", "c"}, {"turnId", "t"}, {"paths", "not-a-list"}}, "paths"},
        {{{"conversationId", "c"}, {"turnId", "t"}, {"paths", {1, 2}}}, "paths"},
        {{{"conversationId", "c"}, {"turnId", "t"}}, "paths"},
        {{{"conversationId", "c"}, {"turnId", 7}, {"paths", Json::array()}}, "turnId"},
        {{{"conversationId", "c"}, {"turnId", "t"}, {"paths", Json::array()}, {"workspaceRoot", 1}},
         "workspaceRoot"},
    };
    for (const auto& [arguments, key] : calls) {
        SCOPED_TRACE(arguments.dump());
        const auto reply = harness.call("checkpoint_turn_files", arguments);
        // Stops at a call that was accepted: its value would not be the string that
        // get<std::string>() needs.
        ASSERT_FALSE(reply.ok);
        EXPECT_TRUE(reply.value.get<std::string>().starts_with(
            "invalid args `" + key + "` for command `checkpoint_turn_files`: "))
            << reply.value;
    }
    // Arguments are checked before anything is stored, so not even the folder was made.
    EXPECT_FALSE(fs::exists(harness.config_dir() / "turn-checkpoints"));
}

// Captures of one turn from several threads at once all end up in its index.
TEST(TurnCheckpointIpc, ConcurrentCapturesOfATurnLoseNoEntry) {
    testing::CheckpointFixture fixture;
    constexpr int kThreads = 8;
    constexpr int kFilesEach = 15;
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
        // The loop counter is copied, since it changes while the threads run; the rest is taken by
        // reference and outlives them because of the joins below.
        threads.emplace_back([&, thread] {
            for (int file = 0; file < kFilesEach; ++file) {
                // Names such as "3-7" are unique across threads, so each capture must report
                // exactly one new entry.
                const auto path = fixture.at(std::to_string(thread) + "-" + std::to_string(file));
                write_file(path, path);
                EXPECT_EQ(*checkpoint_turn_files(fixture.paths(), "c", "t", {path}, std::nullopt),
                          1u);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // 8 threads with 15 files each make 120 entries. Two captures that read the same index and
    // each wrote back their own version would leave fewer.
    EXPECT_EQ(*turn_checkpoint_file_count(fixture.paths(), "c", "t"),
              static_cast<std::uint64_t>(kThreads * kFilesEach));
}

} // namespace
} // namespace tarn::turns::checkpoints
