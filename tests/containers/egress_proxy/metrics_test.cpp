/*
 * Checks how the proxy's access log is turned into metrics: request counts, top hosts and per-day
 * totals. Most tests build log text in memory with line() and parse it directly. The last two go
 * through files, first reading a size-limited tail across rotated logs and then collecting metrics
 * from the log folder. Parsing tolerates torn, foreign and hostile lines by skipping them or
 * counting what can be read.
 */
#include "containers/egress_proxy/metrics.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "support/files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarn::containers::egress_proxy {
namespace {

namespace fs = std::filesystem;

// 2026-12-19 12:00:00 UTC.
constexpr std::int64_t kNoon = 1797681600;
constexpr std::int64_t kDay = 86400;

// Supplies the marker, the time and the line end; `rest` begins with the result code, followed by
// host, address, port and byte counts.
std::string line(std::int64_t time, const std::string& rest) {
    return fmt::format("VUVAVIZ|{}|{}\n", time, rest);
}

struct Counts {
    std::uint64_t routed;
    std::uint64_t allowed;
    std::uint64_t blocked;
};

// Passes zero protected bots, a number that is handed through to the metrics and has no part in
// the counts.
Counts counts_of(const std::string& log) {
    const auto metrics = parse_vuvaviz_metrics(log, 0);
    return {metrics.requests_routed, metrics.requests_allowed, metrics.requests_blocked};
}

TEST(VuvavizMetrics, EachLineCountsOrIsSkipped) {
    struct Case {
        const char* name;
        std::string log;
        Counts counts;
    };
    const std::string huge_host(3 * 1024 * 1024, 'h');
    const Case cases[] = {
        {"allowed", line(kNoon, "00000|Example.TEST:443|203.0.113.7|443|120|530"), {1, 1, 0}},
        {"another code is blocked",
         line(kNoon, "00010|example.test|203.0.113.7|443|0|0"),
         {1, 0, 1}},
        {"an empty code is blocked", line(kNoon, "|example.test"), {1, 0, 1}},
        {"no second field", fmt::format("VUVAVIZ|{}\n", kNoon), {0, 0, 0}},
        {"a time stamp that is not a number", "VUVAVIZ|abc|00000|example.test\n", {0, 0, 0}},
        {"a time stamp past 64 bits", "VUVAVIZ|99999999999999999999|00000|a.test\n", {0, 0, 0}},
        {"signed time stamps", "VUVAVIZ|+5|00000|a.test\nVUVAVIZ| -5 |00000|a.test\n", {2, 2, 0}},
        {"no marker", "GET http://example.test/ 00000\n", {0, 0, 0}},
        {"the marker later in the line", "prefix VUVAVIZ|5|00000|a.test\n", {1, 1, 0}},
        {"no target", line(kNoon, "00000|-|0.0.0.0|0"), {0, 0, 0}},
        {"the address stands for a missing host", line(kNoon, "00000|-|10.0.0.5|8080"), {1, 1, 0}},
        {"carriage returns", line(kNoon, "00000|a.test|1.2.3.4|80|1|1\r"), {1, 1, 0}},
        {"torn: cut inside the marker", "VUVA", {0, 0, 0}},
        {"torn: cut after the code", fmt::format("VUVAVIZ|{}|000", kNoon), {1, 0, 1}},
        {"a host with a bar splits into fields",
         line(kNoon, "00000|evil|host|1.2.3.4|80"),
         {1, 1, 0}},
        {"a host with a line feed makes two lines",
         line(kNoon, "00000|evil\nVUVAVIZ|x|00000|b.test"),
         {1, 1, 0}},
        {"invalid UTF-8 in a host", line(kNoon, "00000|\xff\xfe.test|1.2.3.4|80"), {1, 1, 0}},
        {"a huge host", line(kNoon, "00000|" + huge_host + "|1.2.3.4|80"), {1, 1, 0}},
        {"a huge line without a marker", std::string(1 << 20, 'x') + "\n", {0, 0, 0}},
        {"empty", "", {0, 0, 0}},
    };
    for (const Case& c : cases) {
        const Counts counts = counts_of(c.log);
        EXPECT_EQ(counts.routed, c.counts.routed) << c.name;
        EXPECT_EQ(counts.allowed, c.counts.allowed) << c.name;
        EXPECT_EQ(counts.blocked, c.counts.blocked) << c.name;
    }
}

TEST(VuvavizMetrics, HostsAreNormalisedAndDaysAreUtcDates) {
    const std::string log = line(kNoon, "00000|Example.TEST:443|203.0.113.7|443|120|530") +
                            line(kNoon - 12 * 3600, "00010|ads.test|1.2.3.4|80|0|0") +
                            line(kNoon, "00000|-|10.0.0.5|8080") + line(kNoon, "00010|*|||") +
                            line(kNoon, "00010|...||5") +
                            line(kNoon - 12 * 3600 - 1, "00000|old.test|1.2.3.4|80");
    const auto metrics = parse_vuvaviz_metrics(log, 3);
    EXPECT_EQ(metrics.protected_bots, 3u);
    EXPECT_EQ(
        metrics.top_allowed_hosts,
        (std::vector<VuvavizHostMetric>{{"10.0.0.5", 1}, {"example.test", 1}, {"old.test", 1}}));
    EXPECT_EQ(metrics.top_blocked_hosts,
              (std::vector<VuvavizHostMetric>{{"unknown", 2}, {"ads.test", 1}}));
    EXPECT_EQ(metrics.daily,
              (std::vector<VuvavizDailyMetric>{{"2026-12-18", 1, 0}, {"2026-12-19", 2, 3}}));
}

// Of six hosts, d has the lowest count and drops out. The ties a/c and e/f come out in name order,
// which keeps the result independent of the map's iteration order.
TEST(VuvavizMetrics, TopHostsKeepFiveByCountThenName) {
    const std::unordered_map<std::string, std::uint64_t> counts = {{"a", 3}, {"b", 5}, {"c", 3},
                                                                   {"d", 1}, {"e", 2}, {"f", 2}};
    EXPECT_EQ(top_vuvaviz_hosts(counts),
              (std::vector<VuvavizHostMetric>{{"b", 5}, {"a", 3}, {"c", 3}, {"e", 2}, {"f", 2}}));
}

// Nine days run from the 11th to the 19th, and a time too far ahead for a date goes into "recent".
// That bucket takes one of the seven places, so six dates remain, from the 14th on.
TEST(VuvavizMetrics, DailyKeepsTheSevenLatestDaysAndRecentLast) {
    std::string log;
    for (int day = 0; day < 9; ++day) {
        log += line(kNoon - day * kDay, "00000|a.test|1.2.3.4|80");
    }
    log += line(std::int64_t{1} << 62, "00010|far.test|1.2.3.4|80");
    const auto metrics = parse_vuvaviz_metrics(log, 0);
    ASSERT_EQ(metrics.daily.size(), 7u);
    EXPECT_EQ(metrics.daily.front().day, "2026-12-14");
    EXPECT_EQ(metrics.daily[5].day, "2026-12-19");
    EXPECT_EQ(metrics.daily.back(), (VuvavizDailyMetric{"recent", 0, 1}));
    // The totals still cover all ten lines, including those of the days that were cut.
    EXPECT_EQ(metrics.requests_routed, 10u);
}

// Checks both sides of the limits: the last second of year 9999 has a date and the next one is
// "recent", and likewise at the start of year 0. The smallest 64-bit value must not overflow in
// the conversion, and -1 must round down to the day before 1970.
TEST(VuvavizMetrics, DayKeysAreUtcDatesWithinFourDigitYears) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "1970-01-01"},
        {-1, "1969-12-31"},
        {kNoon, "2026-12-19"},
        {951782400, "2000-02-29"},
        {253402300799, "9999-12-31"},
        {253402300800, "recent"},
        {-62167219200, "0000-01-01"},
        {-62167219201, "recent"},
        {std::numeric_limits<std::int64_t>::min(), "recent"},
    };
    for (const auto& [time, day] : cases) {
        const auto metrics = parse_vuvaviz_metrics(line(time, "00000|a.test|1.2.3.4|80"), 0);
        ASSERT_EQ(metrics.daily.size(), 1u) << time;
        EXPECT_EQ(metrics.daily.front().day, day) << time;
    }
}

// The 2 MiB budget first takes the newest file whole (1.5 MiB), which leaves 512 KiB for the end
// of the older one. The result runs from old to new, and other.log is left out because of its
// name.
TEST(VuvavizMetrics, TheTailReadsTheNewestBytesOfTheLogAndItsRotations) {
    testing::TempDir logs;
    const std::string older(1024 * 1024, 'o');
    const std::string newest(1536 * 1024, 'n');
    testing::write_file(logs / "access.log.1", older);
    testing::write_file(logs / "access.log", newest);
    testing::write_file(logs / "other.log", "VUVAVIZ|1|00000|skip.test\n");
    const auto now = fs::file_time_type::clock::now();
    // Both files were written moments apart, so their times are set a day apart to make their
    // order certain.
    fs::last_write_time(logs / "access.log.1", now - std::chrono::hours(24));
    fs::last_write_time(logs / "access.log", now);

    const auto tail = read_vuvaviz_log_tail(logs.path(), kVuvavizLogBudget);
    ASSERT_TRUE(tail.has_value()) << tail.error();
    // The added line feed keeps the last line of one file from running into the first line of the
    // next.
    EXPECT_EQ(*tail, std::string(512 * 1024, 'o') + "\n" + newest);

    const auto missing = read_vuvaviz_log_tail(logs / "none", kVuvavizLogBudget);
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().starts_with("Failed to read Vuvaviz log directory: "));
}

// With no folder given, the logs are looked for under TMPDIR, here pointed at an empty folder. The
// missing log directory, an error for read_vuvaviz_log_tail, becomes zero counts here, and the
// number of bots is still passed through.
TEST(VuvavizMetrics, CollectionReadsTheLogFolderAndNeverFails) {
    testing::TempDir tmp;
    testing::ScopedEnv env{{"TMPDIR", tmp.path().string()}};
    const auto empty = collect_vuvaviz_metrics(std::nullopt, 2);
    EXPECT_EQ(empty.requests_routed, 0u);
    EXPECT_EQ(empty.protected_bots, 2u);
    EXPECT_TRUE(empty.daily.empty());
    EXPECT_EQ(json::write(empty).dump(),
              R"({"requests_routed":0,"requests_allowed":0,"requests_blocked":0,)"
              R"("protected_bots":2,"top_allowed_hosts":[],"top_blocked_hosts":[],"daily":[]})");

    testing::write_file(tmp / "vuvaviz/logs/access.log",
                        line(kNoon, "00000|a.test|1.2.3.4|80|10|20") +
                            line(kNoon, "00010|b.test|0.0.0.0|0|0|0"));
    // The same call now finds the new file, so the earlier empty result was not kept.
    const auto counted = collect_vuvaviz_metrics(std::nullopt, 0);
    EXPECT_EQ(counted.requests_allowed, 1u);
    EXPECT_EQ(counted.requests_blocked, 1u);
}

} // namespace
} // namespace tarn::containers::egress_proxy
