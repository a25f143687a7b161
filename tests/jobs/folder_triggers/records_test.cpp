#include <gtest/gtest.h>

#include "jobs/folder_triggers/records.hpp"

namespace tarn::jobs::folder_triggers {
namespace {

using namespace std::chrono_literals;

struct QuietCase {
    const char* trigger;
    std::chrono::milliseconds expected;
};

class QuietPeriod : public ::testing::TestWithParam<QuietCase> {};

TEST_P(QuietPeriod, PrefersQuietPeriodThenDebounceWithAFloor) {
    auto trigger = read_folder_trigger(GetParam().trigger);
    ASSERT_TRUE(trigger) << trigger.error();
    EXPECT_EQ(quiet_period(*trigger), GetParam().expected);
}

#define TRIGGER(extra) "{\"folderPath\":\"/x\",\"include\":[\"*\"]" extra "}"

INSTANTIATE_TEST_SUITE_P(
    Triggers, QuietPeriod,
    ::testing::Values(QuietCase{TRIGGER(",\"quietPeriodMs\":500"), 1500ms},
                      QuietCase{TRIGGER(",\"quietPeriodMs\":1500"), 1500ms},
                      QuietCase{TRIGGER(",\"quietPeriodMs\":1501"), 1501ms},
                      QuietCase{TRIGGER(",\"debounceMs\":3000,\"quietPeriodMs\":2000"), 2000ms},
                      QuietCase{TRIGGER(",\"quietPeriodMs\":200,\"debounceMs\":5000"), 1500ms},
                      QuietCase{TRIGGER(",\"debounceMs\":0"), 1500ms},
                      QuietCase{TRIGGER(""), 10000ms},
                      QuietCase{TRIGGER(",\"quietPeriodMs\":null,\"debounceMs\":4000"), 4000ms},
                      QuietCase{TRIGGER(",\"ownKey\":{\"a\":1}"), 10000ms}));

class UnreadableTrigger : public ::testing::TestWithParam<const char*> {};

TEST_P(UnreadableTrigger, FailsAsAWhole) {
    EXPECT_FALSE(read_folder_trigger(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, UnreadableTrigger,
    ::testing::Values("not json", "[\"/x\",[\"*\"]]", "{\"include\":[\"*\"]}",
                      "{\"folderPath\":\"/x\"}", TRIGGER(",\"debounceMs\":-5"),
                      TRIGGER(",\"debounceMs\":1.5"), TRIGGER(",\"changeKinds\":[\"moved\"]"),
                      TRIGGER(",\"include\":[\"*\"]"), TRIGGER(",\"exclude\":\"*.tmp\""),
                      TRIGGER("") " trailing", "{\"folderPath\":7,\"include\":[]}"));

TEST(FolderTrigger, ReadsEveryKey) {
    auto trigger = read_folder_trigger(
        R"({"folderPath":" /x ","folderName":"Inbox","include":["a"],"exclude":null,
            "changeKinds":["created","deleted","renamed","modified"],"debounceMs":null})");
    ASSERT_TRUE(trigger) << trigger.error();
    EXPECT_EQ(trigger->folder_path, " /x ");
    EXPECT_EQ(trigger->folder_name, "Inbox");
    EXPECT_FALSE(trigger->exclude);
    EXPECT_EQ(trigger->change_kinds->size(), 4U);
}

struct PolicyCase {
    std::optional<std::string> text;
    std::int64_t runs_per_hour;
    std::int64_t concurrent;
};

class Policy : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(Policy, GivesTheEffectiveLimits) {
    const auto& c = GetParam();
    const auto policy =
        read_task_policy(c.text ? std::optional<std::string_view>(*c.text) : std::nullopt);
    EXPECT_EQ(effective_runs_per_hour(policy), c.runs_per_hour);
    EXPECT_EQ(effective_concurrent_runs(policy), c.concurrent);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Policy,
    ::testing::Values(PolicyCase{std::nullopt, 20, 1}, PolicyCase{"", 20, 1},
                      PolicyCase{"nope", 20, 1}, PolicyCase{"{}", 20, 1},
                      PolicyCase{R"({"maxRunsPerHour":0})", 1, 1},
                      PolicyCase{R"({"maxRunsPerHour":-3,"maxConcurrentRuns":0})", 1, 1},
                      PolicyCase{R"({"maxConcurrentRuns":3,"other":true})", 20, 3},
                      PolicyCase{R"({"maxRunsPerHour":5,"maxRunsPerHour":6})", 20, 1},
                      PolicyCase{R"({"maxRunsPerHour":"5"})", 20, 1}));

} // namespace
} // namespace tarn::jobs::folder_triggers
