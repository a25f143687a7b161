#include <gtest/gtest.h>

#include <sched.h>

#include <filesystem>

#include "support/command_harness.hpp"
#include "support/files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarn::testing {
namespace {

// Restricts this thread, and the threads it starts from now on, to the first two processors.
class TwoProcessors {
public:
    TwoProcessors() {
        sched_getaffinity(0, sizeof(saved_), &saved_);
        cpu_set_t two;
        CPU_ZERO(&two);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
            if (CPU_ISSET(cpu, &saved_)) {
                CPU_SET(cpu, &two);
                ++taken;
            }
        }
        sched_setaffinity(0, sizeof(two), &two);
    }
    ~TwoProcessors() { sched_setaffinity(0, sizeof(saved_), &saved_); }
    TwoProcessors(const TwoProcessors&) = delete;
    TwoProcessors& operator=(const TwoProcessors&) = delete;

    bool enough() const { return CPU_COUNT(&saved_) >= 2; }

private:
    cpu_set_t saved_;
};

TEST(DetectLocalAi, AnswersTheStatusWithTheHostsFactsInOrder) {
    TempDir home;
    ScopedEnv env{{"HOME", home.path().string()}};
    CommandHarness harness;

    const auto answer = harness.call("detect_local_ai");

    ASSERT_TRUE(answer.ok) << answer.value.dump();
    const Json& status = answer.value;
    std::vector<std::string> keys;
    for (const auto& [key, value] : status.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"services", "has_binary", "default_provider_type",
                                              "hardware", "managed_service"}));
    EXPECT_EQ(status["services"], Json::array());
    EXPECT_EQ(status["has_binary"], false);
    EXPECT_EQ(status["default_provider_type"], "llamacpp");
    const Json& hardware = status["hardware"];
    EXPECT_EQ(hardware["os"], "linux");
    EXPECT_EQ(hardware["arch"], "x86_64");
    EXPECT_GE(hardware["cpu_cores"].get<int>(), 1);
    EXPECT_GT(hardware["memory_gb"].get<double>(), 0.0);
    EXPECT_TRUE(hardware["gpu_names"].is_array());
    const std::string state = (home.path() / ".vesktarn").string();
    EXPECT_EQ(status["managed_service"].dump(),
              Json({{"id", "local-ai-llamacpp"},
                    {"kind", "local_ai"},
                    {"name", "Local AI - LLaMA.cpp"},
                    {"provider_type", "llamacpp"},
                    {"engine", "llamacpp"},
                    {"base_url", "http://127.0.0.1:11454"},
                    {"health_url", "http://127.0.0.1:11454/health"},
                    {"process_name", "vesk-tarn-ai-cpp"},
                    {"install_path", state + "/local-ai/llama-cpp"},
                    {"data_path", state + "/models-llamacpp"},
                    {"version", nullptr},
                    {"autostart", true}})
                  .dump());
}

TEST(DetectLocalAi, HasBinaryOnceTheManagedServerIsInPlace) {
    TempDir home;
    ScopedEnv env{{"HOME", home.path().string()}};
    write_file(home.path() / ".vesktarn" / "local-ai" / "llama-cpp" / "vesk-tarn-ai-cpp", "");
    CommandHarness harness;

    EXPECT_EQ(harness.call("detect_local_ai").value["has_binary"], true);
}

TEST(DetectLocalAi, CountsOnlyTheProcessorsTheProcessMayUse) {
    const TwoProcessors two;
    if (!two.enough()) {
        GTEST_SKIP() << "needs two processors";
    }
    CommandHarness harness;

    EXPECT_EQ(harness.call("detect_local_ai").value["hardware"]["cpu_cores"], 2);
}

} // namespace
} // namespace tarn::testing
