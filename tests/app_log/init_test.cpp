/*
 * Checks the start of application logging: rotation of a full app.log, the switch of the process
 * logger from text on standard error to JSON lines, and that a second init changes nothing. Both
 * the logger and init_app_logging act on the whole process, so each case runs as a named scenario
 * in a child process. The parent prepares the log folder, starts the child with chosen variables,
 * then examines the files and the child's standard error. The scenarios' exit codes tell the
 * parent which step failed.
 */
#include "app_log/app_log.hpp"
#include "app_log/rotation.hpp"
#include "platform/log/logger.hpp"
#include "product/identity.hpp"
#include "support/files.hpp"
#include "support/scenario_child.hpp"
#include "support/temp_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>

namespace tarn::app_log {
namespace {

namespace fs = std::filesystem;
using tarn::testing::read_file;
using tarn::testing::read_lines;
using tarn::testing::register_scenario;
using tarn::testing::run_scenario_in_child;
using tarn::testing::TempDir;

// Also the name of the folder under XDG_DATA_HOME in which the parent expects the logs.
constexpr const char* kIdentifier = "com.vesktarn.test";
constexpr const char* kProbeTarget = "vesk_tarn_lib::probe";

// First init, a debug record, then a second init after app.log was moved away: the second call
// must hand back the same handle without creating a new file.
[[maybe_unused]] const bool init_twice_scenario = register_scenario("init_twice", [] {
    platform::log::install_process_logger();
    // Logged before init, so it must appear only on standard error and in the text layout.
    TARN_LOG_INFO(kProbeTarget, "before init");
    const platform::shell::AppPaths paths(kIdentifier);
    const auto first = init_app_logging(paths);
    if (!first) {
        fmt::print(stderr, "first init failed: {}\n", first.error());
        return 1;
    }
    TARN_LOG_DEBUG(kProbeTarget, "debug after init");
    const fs::path log_path = (*first)->path();
    // On Linux an open file follows its rename, so later lines land in app.log.moved. An init that
    // opened the file again would give itself away by creating a new app.log.
    fs::rename(log_path, fs::path(log_path).replace_filename("app.log.moved"));
    const auto second = init_app_logging(paths);
    if (!second || *second != *first) {
        fmt::print(stderr, "second init returned another handle\n");
        return 2;
    }
    // The key "token" is there to be redacted; the parent checks that its value does not reach the
    // file.
    const auto appended =
        (*second)->append_native_event("info", "relay", "connected", "hello", Json{{"token", "t"}});
    return appended ? 0 : 3;
});

[[maybe_unused]] const bool init_failure_scenario = register_scenario("init_failure", [] {
    platform::log::install_process_logger();
    const auto state = init_app_logging(platform::shell::AppPaths(kIdentifier));
    // The error is printed by hand as the first line, and the record after it shows that the
    // logger still works when init has failed.
    fmt::print(stderr, "{}\n", state ? "initialized" : state.error());
    TARN_LOG_INFO(kProbeTarget, "still on standard error");
    return 0;
});

struct LoggerLine {
    std::string level;
    std::string target;
    std::string message;
};

void expect_logger_line(const std::string& text, const LoggerLine& expected) {
    const Json line = Json::parse(text);
    // The JSON object iterates its keys in sorted order, so the list below is alphabetical and
    // says nothing about the order in the file. Comparing the full list also catches an added key.
    std::vector<std::string> keys;
    for (const auto& [key, value] : line.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"file", "level", "line", "message", "module",
                                              "source", "target", "ts"}));
    EXPECT_EQ(line.at("source"), "native");
    EXPECT_EQ(line.at("level"), expected.level);
    EXPECT_EQ(line.at("target"), expected.target);
    EXPECT_EQ(line.at("message"), expected.message);
    EXPECT_EQ(line.at("module"), expected.target);
    EXPECT_TRUE(line.at("file").get<std::string>().starts_with("src/") ||
                line.at("file").get<std::string>().starts_with("tests/"));
    EXPECT_TRUE(line.at("line").is_number_integer());
}

TEST(InitAppLogging, RotatesOpensSwitchesLoggerAndStaysOnce) {
    TempDir dir;
    const fs::path logs = dir.path() / "data" / kIdentifier / "logs";
    fs::create_directories(logs);
    std::ofstream(logs / "app.log.1") << "oldest generation\n";
    std::ofstream(logs / "app.log") << "full\n";
    // Growing the file fills it with zero bytes up to exactly the threshold, so this also fixes
    // the limit: a file of that size is already rotated.
    fs::resize_file(logs / "app.log", kRotationThresholdBytes);

    const auto outcome =
        run_scenario_in_child("init_twice", {{"XDG_DATA_HOME", (dir.path() / "data").string()},
                                             {platform::log::kFilterVariable, "debug"},
                                             {platform::log::kStyleVariable, "never"}});
    ASSERT_EQ(outcome.exit_code, 0) << outcome.standard_error;

    // The former app.log has taken the place of the older generation, whose text is gone.
    EXPECT_EQ(fs::file_size(logs / "app.log.1"), kRotationThresholdBytes);
    EXPECT_TRUE(read_file(logs / "app.log.1").starts_with("full\n"));
    EXPECT_FALSE(fs::exists(logs / "app.log")) << "second init must not reopen";

    const auto lines = read_lines(logs / "app.log.moved");
    // Two records from init, the debug record and the native event. The text logged before init is
    // not among them.
    ASSERT_EQ(lines.size(), 4u) << read_file(logs / "app.log.moved");
    // The message keeps the path as it was when the file was opened; the rename came later.
    expect_logger_line(lines[0],
                       {"INFO", std::string(kAppLogTarget),
                        "[app-log] logging initialized at " + (logs / "app.log").string()});
    expect_logger_line(lines[1], {"INFO", std::string(kAppLogTarget),
                                  std::string("[app-log] app version ") + product::kVersion});
    expect_logger_line(lines[2], {"DEBUG", kProbeTarget, "debug after init"});
    EXPECT_EQ(Json::parse(lines[1]).at("file"), "src/app_log/app_log.cpp");
    const Json native = Json::parse(lines[3]);
    EXPECT_EQ(native.at("source"), "native");
    EXPECT_EQ(native.at("context").dump(), R"({"token":"[REDACTED]"})");

    // Before the switch: the text layout; after it: the same JSON lines as in app.log.
    static const std::regex before(
        R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z INFO  vesk_tarn_lib::probe\] before init\n)");
    // Only the three logger records are echoed. The native event is written to the file alone, so
    // lines[3] is left out.
    const std::string expected_echo = lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n";
    std::smatch match;
    ASSERT_TRUE(std::regex_search(outcome.standard_error, match, before)) << outcome.standard_error;
    // Position 0 and an exact suffix together leave no room for any other output on standard
    // error.
    EXPECT_EQ(match.position(), 0);
    EXPECT_EQ(match.suffix().str(), expected_echo);
}

TEST(InitAppLogging, KeepsAppendingBelowTheThreshold) {
    TempDir dir;
    const fs::path logs = dir.path() / "data" / kIdentifier / "logs";
    fs::create_directories(logs);
    std::ofstream(logs / "app.log") << "kept line\n";
    // One byte below the limit, the counterpart of the rotation test: no app.log.1 may appear and
    // the old text stays at the front.
    fs::resize_file(logs / "app.log", kRotationThresholdBytes - 1);

    const auto outcome =
        run_scenario_in_child("init_twice", {{"XDG_DATA_HOME", (dir.path() / "data").string()},
                                             {platform::log::kFilterVariable, std::nullopt}});
    ASSERT_EQ(outcome.exit_code, 0) << outcome.standard_error;

    EXPECT_FALSE(fs::exists(logs / "app.log.1"));
    const std::string content = read_file(logs / "app.log.moved");
    // The file must have grown past its prepared size, which shows that init appended to it rather
    // than starting it afresh.
    ASSERT_GT(content.size(), kRotationThresholdBytes - 1);
    EXPECT_TRUE(content.starts_with("kept line\n"));
    // Debug records stay filtered out by default.
    EXPECT_EQ(content.find("debug after init"), std::string::npos);
}

TEST(InitAppLogging, FailureLeavesLoggerOnStandardError) {
    TempDir dir;
    // A regular file in the place of the data folder: nothing can be created beneath it, so init
    // fails with "Not a directory".
    std::ofstream(dir.path() / "not-a-folder") << "file\n";

    const auto outcome = run_scenario_in_child(
        "init_failure", {{"XDG_DATA_HOME", (dir.path() / "not-a-folder").string()},
                         {platform::log::kStyleVariable, "never"}});
    ASSERT_EQ(outcome.exit_code, 0) << outcome.standard_error;
    static const std::regex expected(
        "Failed to create app log directory: Not a directory\n"
        R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z INFO  vesk_tarn_lib::probe\] still on standard error\n)");
    // regex_match has to cover the whole output, so the error line and one record in the text
    // layout are all that may appear; a switch to JSON despite the failure would not match.
    EXPECT_TRUE(std::regex_match(outcome.standard_error, expected)) << outcome.standard_error;
}

} // namespace
} // namespace tarn::app_log
