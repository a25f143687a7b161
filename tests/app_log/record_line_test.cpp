/*
 * Checks how a native log record becomes one JSON line and how such a line reaches both the log
 * file and standard error. The first group calls format_record_line directly and compares the raw
 * text or the parsed object. The second drives an AppLogWriter on top of a shared AppLogState,
 * which holds either a real temporary file or a LogFile that throws. Standard error is captured
 * around the writes alone, so the echoed text can be compared exactly.
 */
#include "app_log/app_log.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace tarn::app_log {
namespace {

using platform::log::Level;
using platform::log::LogRecord;
using tarn::testing::read_file;
using tarn::testing::TempDir;

TEST(FormatRecordLine, WritesEightKeysAscendingWithLocation) {
    LogRecord record;
    record.level = Level::trace;
    record.target = "vesk_tarn_lib::bridge";
    record.message = "[bridge] ready\nsecond line";
    record.file = "src/bridge.cpp";
    record.line = 42;
    record.module = "vesk_tarn_lib::bridge";

    const std::string line = format_record_line(record);
    ASSERT_TRUE(line.ends_with("}\n"));
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    // Fixes the key order and the lack of spaces between members; only the digits of the timestamp
    // may vary. The line feed inside the message has to come out as an escape, which keeps one
    // record on one line.
    const std::regex layout(
        R"(\{"file":"src/bridge.cpp","level":"TRACE","line":42,"message":"\[bridge\] ready\\nsecond line",)"
        R"("module":"vesk_tarn_lib::bridge","source":"native","target":"vesk_tarn_lib::bridge",)"
        R"("ts":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z"\}\n)");
    EXPECT_TRUE(std::regex_match(line, layout)) << line;
}

TEST(FormatRecordLine, WritesNullLocationAndLongMessageUncut) {
    LogRecord record;
    record.level = Level::error;
    record.target = "tracing";
    // Longer than the 4000 bytes at which sanitize_message cuts, to show that this path keeps the
    // full text.
    const std::string message(5000, 'x');
    record.message = message;

    const auto parsed = Json::parse(format_record_line(record));
    EXPECT_TRUE(parsed.at("file").is_null());
    EXPECT_TRUE(parsed.at("line").is_null());
    EXPECT_TRUE(parsed.at("module").is_null());
    EXPECT_EQ(parsed.at("level"), "ERROR");
    EXPECT_EQ(parsed.at("message"), message);
}

TEST(FormatRecordLine, ReplacesIllFormedBytesInsteadOfFailing) {
    LogRecord record;
    record.target = "t";
    record.message = "bad \xFF byte";
    EXPECT_EQ(Json::parse(format_record_line(record)).at("message"), "bad \uFFFD byte");
}

TEST(AppLogWriter, WritesToFileAndEchoesToStandardError) {
    TempDir dir;
    auto state = AppLogState::open(dir.path() / "app.log");
    ASSERT_TRUE(state.has_value());
    AppLogWriter writer(*state);

    ::testing::internal::CaptureStderr();
    const auto taken = writer.write("{\"a\":1}\n");
    const std::string echoed = ::testing::internal::GetCapturedStderr();

    ASSERT_TRUE(taken.has_value());
    // Seven characters of JSON plus the line feed.
    EXPECT_EQ(*taken, 8u);
    EXPECT_EQ(echoed, "{\"a\":1}\n");
    EXPECT_EQ(read_file((*state)->path()), "{\"a\":1}\n");
    EXPECT_TRUE(writer.flush().has_value());
}

class ThrowingLogFile final : public LogFile {
public:
    Status write_all(std::string_view) override { throw std::runtime_error("broken"); }
    Status flush() override { return {}; }
};

TEST(AppLogWriter, ReportsFailedFileWriteAndStillEchoes) {
    auto state =
        std::make_shared<AppLogState>("/unused/app.log", std::make_unique<ThrowingLogFile>());
    AppLogWriter writer(state);

    ::testing::internal::CaptureStderr();
    // The first write meets the exception and the second finds the lock poisoned, so the two error
    // notices differ. Both writes still report all their bytes as taken, and each notice comes
    // before the echo of its own line.
    const auto first = writer.write("one\n");
    const auto second = writer.write("two\n");
    const std::string echoed = ::testing::internal::GetCapturedStderr();

    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, 4u);
    EXPECT_EQ(echoed, "app log write error: Failed to write app log: broken\none\n"
                      "app log write error: App log writer lock poisoned\ntwo\n");
}

} // namespace
} // namespace tarn::app_log
