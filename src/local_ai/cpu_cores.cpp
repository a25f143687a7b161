/*
 * Works out a processor count from two sources, the scheduler's affinity mask and the cgroup v2
 * CPU quotas, and takes the smaller. The quota is found by reading the process's group path from
 * /proc and climbing from that group to the mount root. The two text parsers take plain strings
 * and touch no files.
 */
#include "local_ai/cpu_cores.hpp"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "platform/fs/read_file.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/lines.hpp"

namespace tarn::local_ai {

namespace {

constexpr const char* kCgroupRoot = "/sys/fs/cgroup";

// The whole text must be a number: "max" or trailing characters give none, which is how an
// unlimited quota is recognised.
std::optional<std::uint64_t> read_number(std::string_view text) {
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return number;
}

std::optional<std::uint64_t> affinity_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0) {
        return std::nullopt;
    }
    const int count = CPU_COUNT(&set);
    return count > 0 ? std::optional<std::uint64_t>(count) : std::nullopt;
}

// The smallest quota of the group and the groups above it, up to the hierarchy's root.
std::optional<std::uint64_t> cgroup_quota_cores() {
    const auto membership = platform::fs::read_file("/proc/self/cgroup");
    if (!membership) {
        return std::nullopt;
    }
    const auto path = unified_cgroup_path(*membership);
    if (!path) {
        return std::nullopt;
    }
    const std::filesystem::path root(kCgroupRoot);
    // The path starts with "/", and appending an absolute path would replace the root, so
    // relative_path strips it: "/a/b" becomes /sys/fs/cgroup/a/b.
    std::filesystem::path group = root / std::filesystem::path(*path).relative_path();
    std::optional<std::uint64_t> cores;
    while (true) {
        // A group without a readable cpu.max or without a limit is passed over and the climb goes
        // on, since a parent may still set one. With 4 cores here and 2 above, the result is 2.
        if (const auto limit = platform::fs::read_file(group / "cpu.max")) {
            if (const auto allowed = cores_of_cpu_max(*limit)) {
                cores = std::min(cores.value_or(*allowed), *allowed);
            }
        }
        if (group == root || !group.has_parent_path() || group.parent_path() == group) {
            return cores;
        }
        group = group.parent_path();
    }
}

} // namespace

std::optional<std::uint64_t> available_cpu_cores() {
    const auto cores = affinity_cores();
    // Without the mask there is no answer, even if a quota could be read.
    if (!cores) {
        return std::nullopt;
    }
    const auto quota = cgroup_quota_cores();
    return quota ? std::min(*cores, *quota) : *cores;
}

std::optional<std::uint64_t> cores_of_cpu_max(std::string_view cpu_max) {
    const std::string_view text = platform::text::trim(cpu_max);
    const auto blank = text.find(' ');
    if (blank == std::string_view::npos) {
        return std::nullopt;
    }
    const auto quota = read_number(text.substr(0, blank));
    const auto period = read_number(text.substr(blank + 1));
    if (!quota || !period || *period == 0) {
        return std::nullopt;
    }
    // Rounds down but never to zero: "250000 100000" gives 2 and "50000 100000" gives 1.
    return std::max<std::uint64_t>(1, *quota / *period);
}

// The result is a view, so the text passed in must outlive it; cgroup_quota_cores keeps
// `membership` for that reason.
std::optional<std::string_view> unified_cgroup_path(std::string_view proc_self_cgroup) {
    constexpr std::string_view kUnified = "0::";
    for (const auto line : platform::text::split_lines(proc_self_cgroup)) {
        if (line.starts_with(kUnified)) {
            return line.substr(kUnified.size());
        }
    }
    return std::nullopt;
}

} // namespace tarn::local_ai
