#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "containers/egress_proxy/config_files.hpp"
#include "platform/json/record.hpp"
#include "platform/result.hpp"

// The traffic summary of the proxy's access log ("VUVAVIZ|time|code|host|address|port|in|out").
namespace tarn::containers::egress_proxy {

struct VuvavizHostMetric {
    std::string host;
    std::uint64_t count = 0;
    bool operator==(const VuvavizHostMetric&) const = default;
};

struct VuvavizDailyMetric {
    // "%Y-%m-%d" in UTC, or "recent" for a time stamp no date can be made of.
    std::string day;
    std::uint64_t allowed = 0;
    std::uint64_t blocked = 0;
    bool operator==(const VuvavizDailyMetric&) const = default;
};

struct VuvavizMetrics {
    std::uint64_t requests_routed = 0;
    std::uint64_t requests_allowed = 0;
    std::uint64_t requests_blocked = 0;
    std::uint64_t protected_bots = 0;
    std::vector<VuvavizHostMetric> top_allowed_hosts;
    std::vector<VuvavizHostMetric> top_blocked_hosts;
    // The latest seven days, oldest first.
    std::vector<VuvavizDailyMetric> daily;
};

inline constexpr std::size_t kVuvavizLogBudget = 2 * 1024 * 1024;

// Lines that are not log records (no marker, no numeric time stamp, no code field, no target)
// are skipped; code "00000" is allowed, anything else blocked.
VuvavizMetrics parse_vuvaviz_metrics(std::string_view log, std::uint64_t protected_bots);

// The five largest counts, ties by host.
std::vector<VuvavizHostMetric>
top_vuvaviz_hosts(const std::unordered_map<std::string, std::uint64_t>& counts);

// The last `budget` bytes of "access.log" and its rotations, oldest first, joined by line feeds.
Result<std::string> read_vuvaviz_log_tail(const std::filesystem::path& log_dir, std::size_t budget);

// Never fails: a log that cannot be read counts as empty.
VuvavizMetrics collect_vuvaviz_metrics(const OptionalApp& app, std::uint64_t protected_bots);

} // namespace tarn::containers::egress_proxy

TARN_JSON_RECORD(tarn::containers::egress_proxy::VuvavizHostMetric, host, count);
TARN_JSON_RECORD(tarn::containers::egress_proxy::VuvavizDailyMetric, day, allowed, blocked);
TARN_JSON_RECORD(tarn::containers::egress_proxy::VuvavizMetrics, requests_routed, requests_allowed,
                 requests_blocked, protected_bots, top_allowed_hosts, top_blocked_hosts, daily);
