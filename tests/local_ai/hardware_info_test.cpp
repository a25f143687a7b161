#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "local_ai/cpu_cores.hpp"
#include "local_ai/hardware_info.hpp"

namespace tarn::local_ai {
namespace {

TEST(CpuNameFromCpuinfo, TakesTheFirstModelNameLineWithAColon) {
    const struct {
        std::string cpuinfo;
        std::optional<std::string> expected;
    } cases[] = {
        {"processor\t: 0\nmodel name\t: AMD Ryzen 7 7840U  \nmodel name\t: Other\n",
         "AMD Ryzen 7 7840U"},
        {"model name\r\nmodel name : Intel(R) Xeon(R)\r\n", "Intel(R) Xeon(R)"},
        {"model name:\n", ""},
        {"model names: x:y\n", "x:y"},
        {" model name: indented\n", std::nullopt},
        {"processor\t: 0\nvendor_id\t: ARM\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cpu_name_from_cpuinfo(c.cpuinfo), c.expected) << c.cpuinfo;
    }
}

TEST(MemoryGbFromMeminfo, GivesGibibytesWithOneDecimal) {
    const struct {
        std::string meminfo;
        std::optional<double> expected;
    } cases[] = {
        {"MemTotal:        8388608 kB\nMemFree: 1 kB\n", 8.0},
        {"MemTotal:       16315842 kB\n", 15.6},
        {"MemTotal: lots kB\nMemTotal: 1048576 kB\n", 1.0},
        {"MemTotal:\nMemFree: 1048576 kB\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(memory_gb_from_meminfo(c.meminfo), c.expected) << c.meminfo;
    }
}

TEST(GpuNamesFromLspci, CutsEachLineAtItsFirstColon) {
    EXPECT_EQ(gpu_names_from_lspci("00:02.0 VGA compatible controller: Intel Corporation UHD\n"
                                   "01:00.0 3D controller: NVIDIA Corporation GA107M\n"
                                   "   \n"
                                   "no colon here\n"),
              (std::vector<std::string>{"02.0 VGA compatible controller: Intel Corporation UHD",
                                        "00.0 3D controller: NVIDIA Corporation GA107M",
                                        "no colon here"}));
    EXPECT_EQ(gpu_names_from_lspci(" \n\n"), std::vector<std::string>{});
}

TEST(CoresOfCpuMax, AllowsWholeProcessorsAndAtLeastOne) {
    const struct {
        std::string cpu_max;
        std::optional<std::uint64_t> expected;
    } cases[] = {
        {"400000 100000\n", 4},         {"150000 100000", 1},       {"50000 100000", 1},
        {"max 100000\n", std::nullopt}, {"100000 0", std::nullopt}, {"", std::nullopt},
        {"-1 100000", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cores_of_cpu_max(c.cpu_max), c.expected) << c.cpu_max;
    }
}

TEST(UnifiedCgroupPath, ReadsTheLineOfTheUnifiedHierarchy) {
    EXPECT_EQ(unified_cgroup_path("12:cpu,cpuacct:/v1\n0::/user.slice/app.scope\n"),
              std::optional<std::string_view>("/user.slice/app.scope"));
    EXPECT_EQ(unified_cgroup_path("12:cpu,cpuacct:/v1\n"), std::nullopt);
}

} // namespace
} // namespace tarn::local_ai
