/*
 * Turns log text into the traffic summary in one pass over its lines. Tally::count either drops a
 * line or adds it to the totals, to one of the two host tables and to one day. After the last line
 * the host tables are cut to their largest entries and the days are written out as dates. Days
 * stay numbers until then, so that the order of the map is the order of time.
 */
#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "containers/egress_proxy/host_normalization.hpp"
#include "containers/egress_proxy/metrics.hpp"
#include "platform/text/lines.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::containers::egress_proxy {

namespace {

constexpr std::string_view kMarker = "VUVAVIZ|";
constexpr std::size_t kTopHosts = 5;
constexpr std::size_t kDays = 7;

std::string_view trimmed(std::string_view text) {
    return platform::text::trim_unicode_whitespace(text);
}

// The "+" is taken off by hand because from_chars does not accept one; "+-5" would then pass as
// -5, so it is refused. Trailing text, as in "12x" or "12.5", and values beyond 64 bits give none.
std::optional<std::int64_t> parse_time_stamp(std::string_view field) {
    field = trimmed(field);
    if (field.starts_with('+')) {
        field.remove_prefix(1);
        if (field.starts_with('-')) {
            return std::nullopt;
        }
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (field.empty() || error != std::errc{} || end != field.data() + field.size()) {
        return std::nullopt;
    }
    return value;
}

// The slot shared by all time stamps without a writable date. As the largest possible key it sorts
// after every real day, and so counts as the latest when the list is cut.
constexpr std::int64_t kRecent = std::numeric_limits<std::int64_t>::max();

// The day of a time stamp: days since 1970-01-01 in UTC, floored.
std::int64_t day_number(std::int64_t seconds) {
    // Division truncates towards zero, so a negative remainder takes one day more off: -1 gives 0
    // - 1 = -1, the last day of 1969, while -86400 has no remainder and gives -1 as well.
    return seconds / 86400 - (seconds % 86400 < 0 ? 1 : 0);
}

// "%Y-%m-%d" of a day number, for the years a four-digit calendar can write; else "recent".
std::string day_key(std::int64_t days) {
    // Has to come before the addition below, which would overflow for this value.
    if (days == kRecent) {
        return "recent";
    }
    // Counts from 0000-03-01, so that a leap day is the last day of its year and each era is 400
    // years of 146097 days. Day 0 gives z 719468, era 4, day_of_era 135080, year_of_era 369 and
    // day_of_year 306.
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t day_of_era = z - era * 146097;
    const std::int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Months count from March as 0, so January and February are 10 and 11 and belong to the next
    // calendar year. Day_of_year 306 gives shifted_month 10, day 1, month 1 and year 369 + 1600 +
    // 1 = 1970.
    const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
    const std::int64_t day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
    const std::int64_t month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    return fmt::format("{:04}-{:02}-{:02}", year, month, day);
}

// Day numbers of 0000-01-01 and 9999-12-31: outside them no date is written.
constexpr std::int64_t kFirstDay = -719528;
constexpr std::int64_t kLastDay = 2932896;

std::int64_t day_slot(std::int64_t seconds) {
    const std::int64_t days = day_number(seconds);
    return days < kFirstDay || days > kLastDay ? kRecent : days;
}

// The running counts. Requests routed equal allowed plus blocked, and also the sum over all days,
// whose pairs hold allowed first and blocked second.
struct Tally {
    VuvavizMetrics metrics;
    std::unordered_map<std::string, std::uint64_t> allowed_hosts;
    std::unordered_map<std::string, std::uint64_t> blocked_hosts;
    // By day number, which orders as the written dates do; "recent" last.
    std::map<std::int64_t, std::pair<std::uint64_t, std::uint64_t>> days;

    void count(std::string_view line) {
        // The marker may stand anywhere in the line; what precedes it is ignored.
        const auto marker = line.find(kMarker);
        if (marker == std::string_view::npos) {
            return;
        }
        std::string_view rest = line.substr(marker + kMarker.size());
        std::string_view fields[5];
        std::size_t present = 0;
        // Splits off at most the time, code, host, address and port; later fields are not looked
        // at. A short line leaves the remaining fields empty.
        while (present < 5) {
            const auto bar = rest.find('|');
            fields[present++] = rest.substr(0, bar);
            if (bar == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(bar + 1);
        }
        const auto time_stamp = parse_time_stamp(fields[0]);
        if (!time_stamp || present < 2) {
            return;
        }
        const std::string_view code = trimmed(fields[1]);
        const std::string_view host = trimmed(fields[2]);
        const std::string_view address = trimmed(fields[3]);
        const std::string_view port = trimmed(fields[4]);
        const bool no_host =
            host.empty() || host == "-" || host == "0.0.0.0" || host == "[0.0.0.0]";
        if (no_host && (address.empty() || address == "0.0.0.0") && port == "0") {
            return;
        }
        const bool allowed = code == "00000";
        const std::string_view named = host.empty() || host == "-" ? address : host;
        const std::string key = normalize_vuvaviz_host(named).value_or("unknown");
        // Reached only after every check, because the lookup itself creates the day: a dropped
        // line must not add an empty one.
        auto& day = days[day_slot(*time_stamp)];
        ++metrics.requests_routed;
        if (allowed) {
            ++metrics.requests_allowed;
            ++allowed_hosts[key];
            ++day.first;
        } else {
            ++metrics.requests_blocked;
            ++blocked_hosts[key];
            ++day.second;
        }
    }
};

} // namespace

std::vector<VuvavizHostMetric>
top_vuvaviz_hosts(const std::unordered_map<std::string, std::uint64_t>& counts) {
    std::vector<VuvavizHostMetric> hosts;
    hosts.reserve(counts.size());
    for (const auto& [host, count] : counts) {
        hosts.push_back({host, count});
    }
    // Comparing hosts on equal counts makes the result independent of the hash table's order.
    const auto first = [](const VuvavizHostMetric& a, const VuvavizHostMetric& b) {
        return a.count != b.count ? a.count > b.count : a.host < b.host;
    };
    const std::size_t kept = std::min(hosts.size(), kTopHosts);
    std::partial_sort(hosts.begin(), hosts.begin() + static_cast<std::ptrdiff_t>(kept), hosts.end(),
                      first);
    hosts.resize(kept);
    return hosts;
}

VuvavizMetrics parse_vuvaviz_metrics(std::string_view log, std::uint64_t protected_bots) {
    Tally tally;
    for (const std::string_view line : platform::text::split_lines(log)) {
        tally.count(line);
    }
    // Only this member is moved from; the host tables and days are still read below.
    VuvavizMetrics metrics = std::move(tally.metrics);
    metrics.protected_bots = protected_bots;
    metrics.top_allowed_hosts = top_vuvaviz_hosts(tally.allowed_hosts);
    metrics.top_blocked_hosts = top_vuvaviz_hosts(tally.blocked_hosts);
    for (const auto& [day, counts] : tally.days) {
        metrics.daily.push_back({day_key(day), counts.first, counts.second});
    }
    // The map holds only days that had records, so gaps are not filled. Of nine entries the first
    // two go.
    if (metrics.daily.size() > kDays) {
        metrics.daily.erase(metrics.daily.begin(),
                            metrics.daily.end() - static_cast<std::ptrdiff_t>(kDays));
    }
    return metrics;
}

} // namespace tarn::containers::egress_proxy
