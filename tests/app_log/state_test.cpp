/*
 * Follows log entries from the frontend and native calls through serialization to the bytes in the
 * file. Most tests open an AppLogState on a temporary file, append entries and parse the lines
 * back. ScriptedLogFile takes the place of the file where a write has to fail or throw, and one
 * scenario runs in a child process under a lowered file size limit. Together they fix what a
 * failure leaves behind: an entry that cannot be serialized or written is lost alone, while an
 * exception from the file makes later appends fail too.
 */
#include "app_log/app_log.hpp"
#include "support/files.hpp"
#include "support/scenario_child.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>

namespace tarn::app_log {
namespace {

namespace fs = std::filesystem;
using tarn::testing::read_file;
using tarn::testing::read_lines;
using tarn::testing::TempDir;

// Every object in the value lists its keys in strictly ascending byte order.
bool keys_ascending(const Json& value) {
    // Members and elements are checked recursively, so a wrong order at any depth gives false.
    // Scalars and empty containers pass.
    if (value.is_object()) {
        const std::string* previous = nullptr;
        for (const auto& [key, member] : value.items()) {
            // The strict comparison also rejects two equal keys in a row; the first key has no
            // predecessor and is not compared.
            if ((previous != nullptr && !(*previous < key)) || !keys_ascending(member)) {
                return false;
            }
            previous = &key;
        }
    } else if (value.is_array()) {
        for (const auto& element : value) {
            if (!keys_ascending(element)) {
                return false;
            }
        }
    }
    return true;
}

// Turns an open error into an exception, so the test ends with the cause and callers can use the
// pointer without a check.
std::shared_ptr<AppLogState> open_state(const fs::path& path) {
    auto state = AppLogState::open(path);
    if (!state) {
        throw std::runtime_error(state.error());
    }
    return *state;
}

// Checks the shape only, with three fractional digits and a closing Z; it does not check that
// month or hour are in range.
const std::regex kTimestamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");

TEST(AppLogState, WritesFrontendEntryAsSortedJsonLine) {
    TempDir dir;
    auto state = open_state(dir.path() / "app.log");
    // The input is chosen to need every step: a padded level word, a sensitive key at the top and
    // another one inside an array.
    const FrontendAppLogEntry entry{
        " warning ", "chat.view", "send_failed", "could not send",
        Json::parse(R"({"Password": "p", "api_key": "k", "items": [{"secret": 1, "n": 2}]})")};
    ASSERT_TRUE(app_log_event(*state, entry).has_value());

    const auto lines = read_lines(state->path());
    ASSERT_EQ(lines.size(), 1u);
    const Json written = Json::parse(lines[0]);
    EXPECT_TRUE(keys_ascending(written)) << lines[0];
    EXPECT_TRUE(std::regex_match(written.at("ts").get<std::string>(), kTimestamp));
    // The time changes with each run, so it is taken out before the rest is compared as exact
    // text.
    Json without_time = written;
    without_time.erase("ts");
    EXPECT_EQ(
        without_time.dump(),
        R"({"context":{"Password":"[REDACTED]","api_key":"k","items":[{"n":2,"secret":"[REDACTED]"}]},)"
        R"("event":"send_failed","level":"WARN","message":"could not send",)"
        R"("source":"frontend","target":"chat.view"})");
}

TEST(AppLogState, WritesNullContextWhenEntryHasNone) {
    TempDir dir;
    auto state = open_state(dir.path() / "app.log");
    // An absent context is still written as a key with null, so every line has the same set of
    // keys.
    ASSERT_TRUE(state->append_frontend_entry({"debug", "t", "e", "m", std::nullopt}).has_value());
    const Json written = Json::parse(read_lines(state->path()).at(0));
    EXPECT_TRUE(written.at("context").is_null());
    EXPECT_EQ(written.at("level"), "DEBUG");
}

TEST(AppLogState, WritesNativeEventsWithCutMessage) {
    TempDir dir;
    auto state = open_state(dir.path() / "app.log");
    // One byte over the message limit, so the last letter gives way to the ellipsis.
    const std::string message(4001, 'm');
    ASSERT_TRUE(state
                    ->append_native_event("Error", "remote_relay", "relay_closed", message,
                                          Json{{"token", "abc"}, {"peer", "x"}})
                    .has_value());
    const Json written = Json::parse(read_lines(state->path()).at(0));
    EXPECT_EQ(written.at("source"), "native");
    EXPECT_EQ(written.at("level"), "ERROR");
    EXPECT_EQ(written.at("target"), "remote_relay");
    EXPECT_EQ(written.at("event"), "relay_closed");
    EXPECT_EQ(written.at("message"), std::string(4000, 'm') + "\u2026");
    EXPECT_EQ(written.at("context").dump(), R"({"peer":"x","token":"[REDACTED]"})");
}

TEST(AppLogState, AppendsToExistingFileAndKeepsLongLinesWhole) {
    TempDir dir;
    const auto path = dir.path() / "app.log";
    // Puts a line in the file before the state opens it; opening has to append, not truncate.
    std::FILE* earlier = std::fopen(path.c_str(), "w");
    std::fputs("earlier\n", earlier);
    std::fclose(earlier);
    auto state = open_state(path);
    const std::string long_event(3000, 'e'); // longer than the write buffer
    ASSERT_TRUE(state->append_native_event("info", "t", long_event, "m", nullptr).has_value());
    // A short entry after the long one shows that order holds when a line that bypasses the buffer
    // is followed by one that fits.
    ASSERT_TRUE(state->append_native_event("info", "t", "short", "m", nullptr).has_value());
    const auto lines = read_lines(path);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "earlier");
    EXPECT_EQ(Json::parse(lines[1]).at("event"), long_event);
    EXPECT_EQ(Json::parse(lines[2]).at("event"), "short");
}

TEST(AppLogState, CreatesFileWithPermissionsOfTheUmask) {
    TempDir dir;
    // The umask belongs to the whole process, so it is put back right after the open, before an
    // assertion can leave the test. With 022, a requested mode of 0666 becomes 0644.
    const mode_t previous = umask(022);
    auto state = AppLogState::open(dir.path() / "app.log");
    umask(previous);
    ASSERT_TRUE(state.has_value()) << state.error();
    struct stat info {};
    ASSERT_EQ(stat((*state)->path().c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(AppLogState, OpenFailureNamesTheCause) {
    TempDir dir;
    const auto state = AppLogState::open(dir.path()); // a folder
    ASSERT_FALSE(state.has_value());
    EXPECT_EQ(state.error(), "Failed to open app log file: Is a directory");
}

TEST(AppLogState, RejectsNativeEventThatCannotBeSerialized) {
    TempDir dir;
    auto state = open_state(dir.path() / "app.log");
    // The byte 0xFF never occurs in UTF-8. In an event name it is not replaced, as it is in the
    // message of a log record, but makes the whole entry fail. That happens before any byte
    // reaches the file, and the state stays usable.
    const auto written = state->append_native_event("info", "t", "bad\xFF", "m", nullptr);
    ASSERT_FALSE(written.has_value());
    EXPECT_TRUE(written.error().starts_with("Failed to serialize native app log entry: "))
        << written.error();
    EXPECT_EQ(read_file(state->path()), "");
    EXPECT_TRUE(state->append_native_event("info", "t", "good", "m", nullptr).has_value());
}

TEST(AppLogState, RejectsFrontendEntryThatCannotBeSerialized) {
    TempDir dir;
    auto state = open_state(dir.path() / "app.log");
    const auto written = state->append_frontend_entry({"info", "t\xC0", "e", "m", std::nullopt});
    ASSERT_FALSE(written.has_value());
    EXPECT_TRUE(written.error().starts_with("Failed to serialize app log entry: "))
        << written.error();
}

TEST(AppLogCommands, BatchWritesEveryEntryInOrderAndAnswersTheFirstFailure) {
    TempDir dir;
    auto state = open_state(dir.path() / "app.log");
    // The second and fourth entries cannot be serialized. The batch goes on past them, so the file
    // gets "first" and "second" although the answer is an error. A caller that repeats the whole
    // batch after an error would write those two again.
    const std::vector<FrontendAppLogEntry> entries{
        {"INFO", "t", "first", "m", std::nullopt},
        {"INFO", "t\xC0", "broken", "m", std::nullopt},
        {"WARN", "t", "second", "m", Json::parse(R"({"token": "x"})")},
        {"INFO", "t\xC1", "broken again", "m", std::nullopt},
    };
    const auto written = app_log_events(*state, entries);
    ASSERT_FALSE(written.has_value());
    EXPECT_TRUE(written.error().starts_with("Failed to serialize app log entry: "))
        << written.error();

    const auto lines = read_lines(state->path());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Json::parse(lines[0]).at("event"), "first");
    const Json second = Json::parse(lines[1]);
    EXPECT_EQ(second.at("event"), "second");
    EXPECT_EQ(second.at("context").dump(), R"({"token":"[REDACTED]"})");
    // An empty batch counts as success.
    EXPECT_TRUE(app_log_events(*state, {}).has_value());
}

TEST(AppLogState, ConcurrentWritersNeverInterleaveLines) {
    TempDir dir;
    auto state = open_state(dir.path() / "app.log");
    constexpr int kThreads = 8;
    constexpr int kEntriesPerThread = 200;
    std::vector<std::thread> writers;
    for (int thread = 0; thread < kThreads; ++thread) {
        // The thread number is copied because the loop changes it while the threads run. The state
        // is captured by reference, which holds because every thread is joined before the test
        // ends.
        writers.emplace_back([&state, thread] {
            for (int i = 0; i < kEntriesPerThread; ++i) {
                // Alternate between lines that fit the buffer and lines that bypass it.
                const std::string message(i % 2 == 0 ? 100 : 1500, static_cast<char>('a' + thread));
                const auto written = state->append_native_event(
                    "info", "thread", std::to_string(thread) + ":" + std::to_string(i), message,
                    nullptr);
                EXPECT_TRUE(written.has_value());
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    const auto lines = read_lines(state->path());
    // 8 threads with 200 entries each give 1600 lines.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kEntriesPerThread));
    std::set<std::string> events;
    for (const auto& line : lines) {
        const Json entry = Json::parse(line);
        const auto event = entry.at("event").get<std::string>();
        // stoi stops at the colon, so event "3:17" gives 3 and the message has to consist of the
        // letter "d" alone. A letter from another thread would reveal mixed lines.
        const char expected = static_cast<char>('a' + std::stoi(event));
        EXPECT_EQ(entry.at("message").get<std::string>().find_first_not_of(expected),
                  std::string::npos);
        events.insert(event);
    }
    // The set drops duplicates, so equal sizes mean that no entry was written twice and, with the
    // line count above, that none is missing.
    EXPECT_EQ(events.size(), lines.size());
}

// Fails or throws on request, otherwise keeps the bytes.
class ScriptedLogFile final : public LogFile {
public:
    enum class Outcome { keep, fail, throw_ };

    // Keeps a reference, so the string has to outlive this object. The test can then read the
    // bytes while the state owns the file.
    explicit ScriptedLogFile(std::string& kept) : kept_(kept) {}
    Outcome next = Outcome::keep;

    Status write_all(std::string_view bytes) override {
        // The outcome goes back to keep before it is acted on, so a request affects one call even
        // when that call throws.
        switch (std::exchange(next, Outcome::keep)) {
        case Outcome::fail:
            return fail("No space left on device");
        case Outcome::throw_:
            throw std::runtime_error("writer broke");
        case Outcome::keep:
            break;
        }
        kept_ += bytes;
        return {};
    }
    Status flush() override { return {}; }

private:
    std::string& kept_;
};

TEST(AppLogState, FailedWriteReturnsErrorAndNextWriteWorks) {
    std::string kept;
    auto file = std::make_unique<ScriptedLogFile>(kept);
    // Taken before the file moves into the state. Moving the unique_ptr does not move the object,
    // so the pointer stays usable while the state holds the file.
    auto* script = file.get();
    AppLogState state("/unused/app.log", std::move(file));

    script->next = ScriptedLogFile::Outcome::fail;
    const auto failed = state.write_bytes("lost\n");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "Failed to write app log: No space left on device");
    // A failure that is returned, not thrown, leaves the lock usable, and the lost bytes are not
    // tried again.
    EXPECT_TRUE(state.write_bytes("kept\n").has_value());
    EXPECT_EQ(kept, "kept\n");
}

TEST(AppLogState, WriterThatThrowsPoisonsTheLock) {
    std::string kept;
    auto file = std::make_unique<ScriptedLogFile>(kept);
    auto* script = file.get();
    AppLogState state("/unused/app.log", std::move(file));

    script->next = ScriptedLogFile::Outcome::throw_;
    // The script is back to keep after this call, so the later errors come from the poisoned lock
    // alone. The empty string at the end confirms that those appends never reached the file.
    const auto broken = state.write_bytes("first\n");
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error(), "Failed to write app log: writer broke");
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto later = state.append_native_event("info", "t", "e", "m", nullptr);
        ASSERT_FALSE(later.has_value());
        EXPECT_EQ(later.error(), "App log writer lock poisoned");
    }
    EXPECT_EQ(kept, "");
}

// Runs in a child: the file size limit is process-wide.
[[maybe_unused]] const bool write_limit_scenario =
    tarn::testing::register_scenario("write_beyond_file_size_limit", [] {
        // The path comes through the environment set by the parent test. Exit codes 1, 2 and 3
        // tell which step failed; 0 means that the third append worked.
        auto state = AppLogState::open(std::getenv("TARN_TEST_LOG_PATH"));
        if (!state) {
            return 1;
        }
        if (!(*state)->append_native_event("info", "t", "first", "m", nullptr)) {
            return 2;
        }
        // A write beyond the limit raises this signal, which ends the process by default. When it
        // is ignored, the write fails with an error that the state can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        const rlimit original = limit;
        struct stat info {};
        stat((*state)->path().c_str(), &info);
        // The limit equals the present size, so there is no room for even one more byte. Only the
        // soft limit is lowered, which lets the process raise it again below without special
        // rights.
        limit.rlim_cur = static_cast<rlim_t>(info.st_size);
        setrlimit(RLIMIT_FSIZE, &limit);
        const auto refused = (*state)->append_native_event("info", "t", "second", "m", nullptr);
        std::fprintf(stderr, "%s\n", refused ? "written" : refused.error().c_str());
        // Lifts the limit before the third append. If bytes of the refused entry were still
        // buffered, they would come out now and show up in the parent's line check.
        setrlimit(RLIMIT_FSIZE, &original);
        return (*state)->append_native_event("info", "t", "third", "m", nullptr) ? 0 : 3;
    });

TEST(AppLogState, WriteRefusedByTheSystemFailsAloneOnRealFile) {
    TempDir dir;
    const auto path = dir.path() / "app.log";
    const auto outcome = tarn::testing::run_scenario_in_child(
        "write_beyond_file_size_limit", {{"TARN_TEST_LOG_PATH", path.string()}});
    ASSERT_EQ(outcome.exit_code, 0) << outcome.standard_error;
    // Compared whole, so the child may print nothing else to standard error.
    EXPECT_EQ(outcome.standard_error, "Failed to write app log: File too large\n");
    const auto lines = read_lines(path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Json::parse(lines[0]).at("event"), "first");
    EXPECT_EQ(Json::parse(lines[1]).at("event"), "third");
}

TEST(AppLogCommands, GetLogPathReplacesIllFormedBytes) {
    std::string kept;
    // The state is built directly on a scripted file, so the folder with the odd byte does not
    // have to exist.
    AppLogState state("/tmp/logs\xFF/app.log", std::make_unique<ScriptedLogFile>(kept));
    EXPECT_EQ(app_get_log_path(state), "/tmp/logs\uFFFD/app.log");
}

} // namespace
} // namespace tarn::app_log
