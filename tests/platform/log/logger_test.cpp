/*
 * Checks the logger from its parts up to the whole: time formats, line layout, colour choice,
 * level filter and source paths are called directly, then a child process logs a fixed set of
 * records and its standard error is compared. The child takes its filter and colour style from
 * environment variables, so the last two tests cover the path from a variable to the written
 * bytes. The scenario is registered under a name, and both tests start it by that name.
 */
#include "platform/log/level_filter.hpp"
#include "platform/log/logger.hpp"
#include "platform/log/text_layout.hpp"
#include "platform/log/utc_time.hpp"
#include "support/scenario_child.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace tarn::platform::log {
namespace {

using tarn::testing::register_scenario;
using tarn::testing::run_scenario_in_child;
using namespace std::chrono;

// 2024-02-29T23:59:58.007Z
const system_clock::time_point kSampleTime =
    sys_days{year{2024} / 2 / 29} + 23h + 59min + 58s + 7ms;

TEST(FormatUtcMillis, WritesRfc3339WithThreeDigitsAndZ) {
    EXPECT_EQ(format_utc_millis(kSampleTime), "2024-02-29T23:59:58.007Z");
    // The extra microseconds are cut off, not rounded: 7.999 ms is still written as .007.
    EXPECT_EQ(format_utc_millis(kSampleTime + 999us), "2024-02-29T23:59:58.007Z");
    EXPECT_EQ(format_utc_millis(system_clock::time_point{}), "1970-01-01T00:00:00.000Z");
}

TEST(FormatUtcOffset, UsesTheFewestFractionDigitsAndAnOffset) {
    const auto day = sys_days{year{2024} / 5 / 1} + 9h + 30min;
    EXPECT_EQ(format_utc_offset(day), "2024-05-01T09:30:00+00:00");
    EXPECT_EQ(format_utc_offset(day + 42ms), "2024-05-01T09:30:00.042+00:00");
    // The fraction has zero, three, six or nine digits, whichever is the shortest that loses
    // nothing. 42.1 ms does not fit three digits, so it takes six and ends in zeros.
    EXPECT_EQ(format_utc_offset(day + 42'100us), "2024-05-01T09:30:00.042100+00:00");
    EXPECT_EQ(format_utc_offset(day + 42'100'001ns), "2024-05-01T09:30:00.042100001+00:00");
    EXPECT_EQ(format_utc_offset(system_clock::time_point{} + 1us),
              "1970-01-01T00:00:00.000001+00:00");
}

TEST(FormatTextLine, PadsLevelAndIndentsFurtherLines) {
    // Level names are padded to five characters, so INFO and WARN get one extra space and the
    // targets line up. Further lines of a message are indented by four spaces, which sets them
    // apart from the start of a new record.
    const struct {
        Level level;
        const char* message;
        const char* expected;
    } cases[] = {
        {Level::info, "[bridge] ready", "[2024-02-29T23:59:58.007Z INFO  app::x] [bridge] ready\n"},
        {Level::error, "a\nb\nc", "[2024-02-29T23:59:58.007Z ERROR app::x] a\n    b\n    c\n"},
        {Level::warn, "", "[2024-02-29T23:59:58.007Z WARN  app::x] \n"},
        {Level::debug, "d", "[2024-02-29T23:59:58.007Z DEBUG app::x] d\n"},
        {Level::trace, "t", "[2024-02-29T23:59:58.007Z TRACE app::x] t\n"},
    };
    for (const auto& c : cases) {
        LogRecord record;
        record.level = c.level;
        record.target = "app::x";
        record.message = c.message;
        record.time = kSampleTime;
        EXPECT_EQ(format_text_line(record, false), c.expected);
    }
}

TEST(FormatTextLine, ColoursOnlyTheLevelName) {
    LogRecord record;
    record.level = Level::warn;
    record.target = "t";
    record.message = "m";
    record.time = kSampleTime;
    // The padding comes after the reset code, so the two spaces before `t` are one of padding and
    // one separator, both uncoloured.
    EXPECT_EQ(format_text_line(record, true),
              "[2024-02-29T23:59:58.007Z \x1b[33mWARN\x1b[0m  t] m\n");
}

TEST(ColourStyle, FollowsVariableThenTerminal) {
    // `always` and `never` override the terminal. An unset variable and an unknown word such as
    // `bogus` behave like `auto` and follow it.
    const struct {
        const char* value;
        bool terminal;
        bool colour;
    } cases[] = {
        {nullptr, true, true},  {nullptr, false, false}, {"auto", true, true},
        {"auto", false, false}, {"always", false, true}, {"never", true, false},
        {"bogus", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(colour_enabled(parse_colour_style(c.value), c.terminal), c.colour)
            << (c.value ? c.value : "(unset)") << " terminal=" << c.terminal;
    }
}

TEST(LevelFilter, DefaultsLowerDiscordAndTracingToWarn) {
    const auto filter = LevelFilter::from_variable(nullptr);
    EXPECT_EQ(filter.level_for("vesk_tarn_lib::bridge"), spdlog::level::info);
    EXPECT_EQ(filter.level_for(kDiscordTarget), spdlog::level::warn);
    // A target covers the names below it, split at `::`. So `discord::gateway` falls under
    // `discord`, while `discordant` merely starts with the same letters and keeps the general
    // level.
    EXPECT_EQ(filter.level_for("discord::gateway"), spdlog::level::warn);
    EXPECT_EQ(filter.level_for(kTracingTarget), spdlog::level::warn);
    EXPECT_EQ(filter.level_for("discordant"), spdlog::level::info);
    EXPECT_EQ(LevelFilter::from_variable("").level_for(kDiscordTarget), spdlog::level::warn);
}

TEST(LevelFilter, DirectivesReplaceTheDefaults) {
    // Once directives are given, the built-in warn levels are gone: plain `debug` also lowers
    // `discord` to debug. The longest matching target wins, so `a::b::c` takes trace from `a::b`,
    // but `a::bc` falls back to `a`. Spaces and letter case do not matter, and unknown levels such
    // as `loud` are skipped, which leaves info. In `error,error=critical` the first word is a
    // level and the second a target.
    const struct {
        const char* directives;
        const char* target;
        spdlog::level::level_enum expected;
    } cases[] = {
        {"debug", "vesk_tarn_lib::bridge", spdlog::level::debug},
        {"debug", "discord", spdlog::level::debug},
        {"info,discord=trace", "discord::http", spdlog::level::trace},
        {"info,discord=trace", "tracing", spdlog::level::info},
        {"warn, vesk_tarn_lib = DEBUG", "vesk_tarn_lib::app_log", spdlog::level::debug},
        {"a=error,a::b=trace", "a::b::c", spdlog::level::trace},
        {"a=error,a::b=trace", "a::bc", spdlog::level::err},
        {"off,x=warning", "y", spdlog::level::off},
        {"off,x=warning", "x", spdlog::level::warn},
        {"loud,x=nonsense", "x", spdlog::level::info},
        {"error,error=critical", "error", spdlog::level::critical},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LevelFilter::parse(c.directives).level_for(c.target), c.expected)
            << c.directives << " / " << c.target;
    }
}

TEST(SourceFile, KeepsPathFromSourceFolder) {
    // Checked while compiling, so source_file must stay usable in constant expressions. The last
    // source folder in the path counts: `/a/src/b/src/c.cpp` gives `src/c.cpp`. A path without one
    // is kept whole.
    static_assert(std::string_view(source_file("/work/x/src/app_log.cpp")) == "src/app_log.cpp");
    static_assert(std::string_view(source_file("/a/src/b/src/c.cpp")) == "src/c.cpp");
    static_assert(std::string_view(source_file("/w/tests/app_log/t.cpp")) == "tests/app_log/t.cpp");
    static_assert(std::string_view(source_file("plain.cpp")) == "plain.cpp");
}

// Nothing reads the variable; its initialiser registers the scenario before main runs, so the
// child can find it by name. Running in a child gives each case a fresh logger that reads its own
// variables.
[[maybe_unused]] const bool sample_records_scenario = register_scenario("sample_records", [] {
    // Has to come before the records below, which are meant to go through this logger.
    install_process_logger();
    TARN_LOG_TRACE("vesk_tarn_lib::probe", "trace record");
    TARN_LOG_DEBUG("vesk_tarn_lib::probe", "debug record");
    TARN_LOG_INFO("vesk_tarn_lib::probe", "info record {}\nsecond line", 1);
    TARN_LOG_INFO(kDiscordTarget, "discord info");
    TARN_LOG_WARN(kDiscordTarget, "discord warn");
    TARN_LOG_DEBUG("discord::gateway", "gateway debug");
    TARN_LOG_WARN("discord::gateway", "gateway warn");
    TARN_LOG_INFO(kTracingTarget, "tracing info");
    TARN_LOG_ERROR(kTracingTarget, "tracing error");
    return 0;
});

// Times differ from run to run, so they are removed before comparing. The pattern also takes the
// opening bracket, which the replacement puts back: `[2024-02-29T23:59:58.007Z INFO  app::x]`
// becomes `[INFO  app::x]`.
std::string without_times(const std::string& text) {
    static const std::regex time(R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z )");
    return std::regex_replace(text, time, "[");
}

TEST(ProcessLogger, FilterVariableChoosesWhatReachesStandardError) {
    // The trace record appears in none of the results, as no case goes below debug. In the last
    // case the directive for `discord::gateway` does not reach up to `discord`, whose warning is
    // dropped by the general error level.
    const struct {
        std::optional<std::string> filter;
        std::string expected;
    } cases[] = {
        {std::nullopt, "[INFO  vesk_tarn_lib::probe] info record 1\n    second line\n"
                       "[WARN  discord] discord warn\n"
                       "[WARN  discord::gateway] gateway warn\n"
                       "[ERROR tracing] tracing error\n"},
        {"debug", "[DEBUG vesk_tarn_lib::probe] debug record\n"
                  "[INFO  vesk_tarn_lib::probe] info record 1\n    second line\n"
                  "[INFO  discord] discord info\n"
                  "[WARN  discord] discord warn\n"
                  "[DEBUG discord::gateway] gateway debug\n"
                  "[WARN  discord::gateway] gateway warn\n"
                  "[INFO  tracing] tracing info\n"
                  "[ERROR tracing] tracing error\n"},
        {"error,discord::gateway=debug", "[DEBUG discord::gateway] gateway debug\n"
                                         "[WARN  discord::gateway] gateway warn\n"
                                         "[ERROR tracing] tracing error\n"},
    };
    for (const auto& c : cases) {
        // The style is passed as unset, so colour codes cannot get into the compared text.
        const auto outcome = run_scenario_in_child(
            "sample_records", {{kFilterVariable, c.filter}, {kStyleVariable, std::nullopt}});
        ASSERT_EQ(outcome.exit_code, 0) << outcome.standard_error;
        EXPECT_EQ(without_times(outcome.standard_error), c.expected)
            << c.filter.value_or("(unset)");
    }
}

TEST(ProcessLogger, StyleVariableControlsColourOnAPipe) {
    const struct {
        std::optional<std::string> style;
        bool colour;
    } cases[] = {{std::nullopt, false}, {"auto", false}, {"never", false}, {"always", true}};
    for (const auto& c : cases) {
        const auto outcome = run_scenario_in_child(
            "sample_records", {{kFilterVariable, std::nullopt}, {kStyleVariable, c.style}});
        ASSERT_EQ(outcome.exit_code, 0) << outcome.standard_error;
        // Looks for the green level name in its exact place, next to the padding and the target.
        EXPECT_EQ(outcome.standard_error.find("\x1b[32mINFO\x1b[0m  vesk_tarn_lib::probe] info") !=
                      std::string::npos,
                  c.colour)
            << c.style.value_or("(unset)");
        // Searches for the bare escape byte, so without colour not even a stray reset code may
        // remain.
        EXPECT_EQ(outcome.standard_error.find('\x1b') != std::string::npos, c.colour);
    }
}

} // namespace
} // namespace tarn::platform::log
