#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/record.hpp"

// What the host is: processor, memory and display adapters, as the model setup describes it.
namespace tarn::local_ai {

struct LocalAIHardwareInfo {
    std::string os;
    std::string arch;
    std::optional<std::string> cpu_name;
    std::optional<std::uint64_t> cpu_cores;
    std::optional<double> memory_gb;
    std::vector<std::string> gpu_names;
};

// Reads /proc/cpuinfo, /proc/meminfo, the processors this process may run on and the display
// devices lspci lists. A fact that cannot be read is none, or an empty list. Blocks on lspci.
LocalAIHardwareInfo detect_hardware_info();

// The value of the first "model name" line that has a ":" after those ten characters, trimmed.
std::optional<std::string> cpu_name_from_cpuinfo(std::string_view cpuinfo);

// The first "MemTotal:" figure that reads as a number of KiB, in GiB with one decimal place.
std::optional<double> memory_gb_from_meminfo(std::string_view meminfo);

// One name per line of lspci's display-class lines: the text after the line's first ":",
// trimmed; empty names are dropped.
std::vector<std::string> gpu_names_from_lspci(std::string_view output);

} // namespace tarn::local_ai

TARN_JSON_RECORD(tarn::local_ai::LocalAIHardwareInfo, os, arch, cpu_name, cpu_cores, memory_gb,
                 gpu_names);
