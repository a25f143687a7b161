/*
 * Drives the queue through its public calls, reads the files it leaves and starts it again. The
 * log opens with a header made from the text of its store file, and changes that alter the saved
 * lists follow as JSON lines. A start replays those lines onto the store, writes the result as a
 * new store and leaves a log with just a fresh header. The table of damaged logs fixes how much of
 * that replay survives, and when the old log is kept as a copy.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "queue_fixture.hpp"
#include "turns/queue/change_log.hpp"

namespace tarn::turns::queue {
namespace {

namespace fs = std::filesystem;
using testing::contents;
using testing::file_text;
using testing::QueueFixture;
using testing::write_text;

// Text after the last line break is dropped, so "a\nb" gives just "a": a line counts here, as in
// the log, once its break is written.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<fs::path> corrupt_logs(const fs::path& folder) {
    std::vector<fs::path> copies;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().ends_with(".corrupt.log")) {
            copies.push_back(entry.path());
        }
    }
    return copies;
}

void submit(QueueFixture& fixture, const std::string& content) {
    ASSERT_TRUE(turn_queue_submit(fixture.manager(), fixture.listener(), "c", content,
                                  TurnInputMode::Queue, std::nullopt));
}

std::vector<std::string> queued(QueueFixture& fixture) {
    return contents(turn_queue_snapshot(fixture.manager(), "c").queued);
}

// Items kept one after another are named by their run of places; the next start puts them back
// in order, around an item taken out between them.
TEST(TurnQueueLog, KeptItemsOneAfterAnotherAreWrittenAsTheirRun) {
    QueueFixture fixture;
    for (const char* content : {"one", "two", "three", "four"}) {
        submit(fixture, content);
    }
    const auto second = turn_queue_snapshot(fixture.manager(), "c").queued[1].id;
    ASSERT_TRUE(turn_queue_ack(fixture.manager(), fixture.listener(), "c", second));
    submit(fixture, "five");

    const auto lines = lines_of(file_text(fixture.log_file()).value_or(""));
    ASSERT_EQ(lines.size(), 7u);
    // Places count from 0 and a run includes both its ends: [0,2] is the three items kept when
    // "four" came in.
    EXPECT_NE(lines[4].find(R"("queued":[[0,2],{"id")"), std::string::npos) << lines[4];
    // Taking out place 1 keeps place 0 alone and places 2 to 3 as a run.
    EXPECT_EQ(lines[5], R"({"conversation":"c","queued":[0,[2,3]],"pending_steers":[]})");
    // Each line counts places in the list just before its own change. After the ack that list is
    // one, three, four, so the kept items are places 0 to 2 again.
    EXPECT_NE(lines[6].find(R"("queued":[[0,2],{"id")"), std::string::npos) << lines[6];
    fixture.restart();
    EXPECT_EQ(queued(fixture), (std::vector<std::string>{"one", "three", "four", "five"}));
}

TEST(TurnQueueLog, EachChangeAppendsOneLineAndTheNextStartCompacts) {
    QueueFixture fixture;
    submit(fixture, "one");
    submit(fixture, "two");
    const auto first = turn_queue_snapshot(fixture.manager(), "c").queued.front().id;
    ASSERT_TRUE(turn_queue_ack(fixture.manager(), fixture.listener(), "c", first));

    // With no store file yet, the log holds everything, and its header is the one made from empty
    // text.
    EXPECT_FALSE(fs::exists(fixture.file()));
    const auto lines = lines_of(file_text(fixture.log_file()).value_or(""));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0] + "\n", render_log_header(""));
    EXPECT_NE(lines[1].find(R"("content":"one")"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find(R"("queued":[0,{"id")"), std::string::npos) << lines[2];
    // The item kept is named by its place before the change, not written again.
    EXPECT_EQ(lines[3], R"({"conversation":"c","queued":[1],"pending_steers":[]})");

    // Changes that leave the saved lists as they were write nothing.
    const auto length = fs::file_size(fixture.log_file());
    ASSERT_TRUE(turn_queue_begin(fixture.manager(), fixture.listener(), "c", "t"));
    ASSERT_TRUE(turn_queue_finish(fixture.manager(), fixture.listener(), "c", "t"));
    ASSERT_TRUE(turn_queue_ack(fixture.manager(), fixture.listener(), "c", "unknown"));
    EXPECT_EQ(fs::file_size(fixture.log_file()), length);

    fixture.restart();
    EXPECT_EQ(queued(fixture), std::vector<std::string>{"two"});
    const auto store = file_text(fixture.file());
    ASSERT_TRUE(store);
    EXPECT_NE(store->find("\"content\": \"two\""), std::string::npos) << *store;
    EXPECT_EQ(file_text(fixture.log_file()), render_log_header(*store));
}

// Nine prompts of a million characters make the log long enough to be compacted at once, and
// the change that made it long is kept.
TEST(TurnQueueLog, ALongLogIsCompactedWithTheChangeThatMadeItLong) {
    QueueFixture fixture;
    std::vector<std::string> expected;
    for (char letter = 'a'; letter < 'j'; ++letter) {
        expected.push_back(std::string(1'000'000, letter));
        submit(fixture, expected.back());
    }
    // No restart has happened yet, so the bare header shows that the ninth submission itself set
    // off a compaction; after an earlier one alone, later prompts would still stand as lines in
    // the log.
    EXPECT_EQ(file_text(fixture.log_file()), render_log_header(*file_text(fixture.file())));
    EXPECT_EQ(queued(fixture), expected);
    fixture.restart();
    EXPECT_EQ(queued(fixture), expected);
}

// A log of three submissions ("one", "two", "three") is changed as a crash or a damaged disk
// would leave it; the start keeps what can be trusted, and the store goes on working.
struct RecoveryCase {
    const char* name;
    std::function<void(QueueFixture&, const std::string& log)> damage;
    std::vector<std::string> kept;
    // Zero when the log merely ends in an unfinished line or belongs to an older store, one when
    // the start sets it aside as corrupt.
    std::size_t corrupt_copies;
};

class TurnQueueLogRecovery : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(TurnQueueLogRecovery, KeepsTheChangesBeforeTheDamage) {
    QueueFixture fixture;
    for (const char* content : {"one", "two", "three"}) {
        submit(fixture, content);
    }
    const auto log = *file_text(fixture.log_file());
    GetParam().damage(fixture, log);
    const auto damaged = file_text(fixture.log_file());

    fixture.restart();
    EXPECT_EQ(queued(fixture), GetParam().kept);
    const auto copies = corrupt_logs(fixture.folder());
    ASSERT_EQ(copies.size(), GetParam().corrupt_copies);
    if (!copies.empty()) {
        EXPECT_EQ(file_text(copies.front()), damaged);
    }
    EXPECT_EQ(file_text(fixture.log_file()), render_log_header(*file_text(fixture.file())));

    submit(fixture, "four");
    fixture.restart();
    auto expected = GetParam().kept;
    expected.push_back("four");
    EXPECT_EQ(queued(fixture), expected);
}

std::string without_line(const std::string& log, std::size_t number, const std::string& instead) {
    const auto lines = lines_of(log);
    std::string text;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        text += (index == number ? instead : lines[index]) + "\n";
    }
    return text;
}

const std::vector<RecoveryCase> kRecoveryCases = {
    {"LastLineCutShort",
     [](QueueFixture& fixture, const std::string& log) {
         // Takes off the line break and the six characters before it, so the last line is no
         // longer whole JSON.
         write_text(fixture.log_file(), log.substr(0, log.size() - 7));
     },
     {"one", "two"},
     0},
    {"LastLineBreakMissing",
     [](QueueFixture& fixture, const std::string& log) {
         // The JSON of "three" is whole here, yet the line is dropped: without its break a line
         // does not count as written.
         write_text(fixture.log_file(), log.substr(0, log.size() - 1));
     },
     {"one", "two"},
     0},
    {"DamagedLineInTheMiddle",
     [](QueueFixture& fixture, const std::string& log) {
         write_text(fixture.log_file(), without_line(log, 2, R"({"conversation":"c","queu)"));
     },
     {"one"},
     1},
    {"RunNamingItemsThatWereNotThere",
     [](QueueFixture& fixture, const std::string& log) {
         // Three items have places 0 to 2, so a run up to 3 refuses the whole line; places 1 and 2
         // are not taken from it.
         write_text(fixture.log_file(),
                    log + R"({"conversation":"c","queued":[[1,3]],"pending_steers":[]})" + "\n");
     },
     {"one", "two", "three"},
     1},
    {"RunBackwards",
     [](QueueFixture& fixture, const std::string& log) {
         // Both places exist, but a run must not start after it ends.
         write_text(fixture.log_file(),
                    log + R"({"conversation":"c","queued":[[2,0]],"pending_steers":[]})" + "\n");
     },
     {"one", "two", "three"},
     1},
    {"LineNamingAnItemThatWasNotThere",
     [](QueueFixture& fixture, const std::string& log) {
         write_text(fixture.log_file(),
                    log + R"({"conversation":"c","queued":[7],"pending_steers":[]})" + "\n");
     },
     {"one", "two", "three"},
     1},
    {"DamagedHeader",
     [](QueueFixture& fixture, const std::string& log) {
         // Without a readable header no line is applied, and as no store file was written before,
         // nothing is left to keep.
         write_text(fixture.log_file(), without_line(log, 0, "{}"));
     },
     {},
     1},
    // A compaction that wrote the new store but not yet the new log leaves the old log, which
    // names the old store.
    {"LogOfTheStoreBeforeACompaction",
     [](QueueFixture& fixture, const std::string& log) {
         // The restart writes all three items to the store. The log put back has a header from
         // before that store, so it is passed over without a copy and no item appears twice.
         fixture.restart();
         write_text(fixture.log_file(), log);
     },
     {"one", "two", "three"},
     0},
};

INSTANTIATE_TEST_SUITE_P(Table, TurnQueueLogRecovery, ::testing::ValuesIn(kRecoveryCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TurnQueueLog, ALogThatIsNotUtf8StopsTheStartAndIsNotTouched) {
    QueueFixture fixture;
    submit(fixture, "one");
    // The byte 0xff cannot occur in UTF-8. Unlike damaged JSON, it makes the open fail instead of
    // having the log set aside.
    const std::string bad = *file_text(fixture.log_file()) + "\xff\n";
    write_text(fixture.log_file(), bad);
    const auto opened = TurnQueueManager::open(fixture.folder());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "Failed to read prompt queues: stream did not contain valid UTF-8");
    EXPECT_EQ(file_text(fixture.log_file()), bad);
}

} // namespace
} // namespace tarn::turns::queue
