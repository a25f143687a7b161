#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// How many logical processors this process may use.
namespace tarn::local_ai {

// The processors of this process's affinity mask, capped by the CPU quota of its control group
// and of every group above it; none when the affinity cannot be read.
std::optional<std::uint64_t> available_cpu_cores();

// The whole processors a cgroup "cpu.max" text ("quota period", or "max period") allows, at
// least one; none without a limit or when the text does not read.
std::optional<std::uint64_t> cores_of_cpu_max(std::string_view cpu_max);

// The group's path of the "0::" line of /proc/self/cgroup; none without one.
std::optional<std::string_view> unified_cgroup_path(std::string_view proc_self_cgroup);

} // namespace tarn::local_ai
