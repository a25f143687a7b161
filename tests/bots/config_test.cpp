/*
 * Checks how settings become a BotInfo and how the agent records are read from and written to
 * JSON. Settings mostly start as JSON, pass through params_from into CreateBotParams and end in
 * bot_info_for_create or merge_bot_update; restoring starts from RestoreBotParams instead. Results
 * are often compared through json::write, so those cases depend on the writer as well. Refusals
 * come back as values with a text. The last test concerns the queue: how a prompt is shortened and
 * what the summary in BotState keeps.
 */
#include "bots/config.hpp"

#include <gtest/gtest.h>

#include <string>

#include "bots/queue.hpp"
#include "bots/types.hpp"

namespace tarn::bots {
namespace {

// Settings that cannot be read fail the test but do not end it: defaults are returned, so the
// checks that follow may fail as well.
CreateBotParams params_from(const Json& value) {
    auto params = json::read<CreateBotParams>(value);
    EXPECT_TRUE(params.has_value()) << (params ? "" : params.error());
    return params.value_or(CreateBotParams{});
}

// Fixes the id, workspace and time, so that the results depend on the settings alone.
Result<BotInfo> create(const Json& value) {
    return bot_info_for_create(params_from(value), "id", "/w/a", "2025-03-01T09:15:02+00:00");
}

TEST(BotRecords, InfoWritesEveryKeyInOrderWithNulls) {
    const auto info = create(Json::object()).value();
    const Json written = json::write(info);
    // The keys are joined with a space after each one, so the expected text ends in a space and a
    // change of order shows up.
    std::string keys;
    for (const auto& [key, value] : written.items()) {
        keys += key + " ";
    }
    EXPECT_EQ(keys,
              "id status workspace_path directory_access custom_instructions provider_id model "
              "working_style runtime_id approval_mode shell_access_enabled container_network_mode "
              "container_network_enabled web_access_enabled container_image container_environment "
              "container_cpu_limit container_memory_limit_mb data_protection_enabled "
              "data_protection_tool_outputs_enabled computer_use_enabled search_lens_enabled "
              "queue_length queued_prompt_previews current_prompt channel_binding created_at "
              "updated_at last_error ");
    EXPECT_EQ(written["channel_binding"], nullptr);
    // Even an agent without a container has an environment object, with empty lists and a null
    // rebuild_id, rather than null in its place.
    EXPECT_EQ(written["container_environment"], (Json{{"apt_packages", Json::array()},
                                                      {"python_packages", Json::array()},
                                                      {"rebuild_id", nullptr}}));
    EXPECT_EQ(written["container_network_mode"], "off");
}

TEST(BotRecords, QueuedPromptLeavesOutOnlyAbsentMetadata) {
    // The members are filled by position and the last one given is queued_at. metadata is left out
    // of the list and so starts absent.
    QueuedBotPrompt prompt{"p",          std::nullopt, std::nullopt, std::nullopt,
                           std::nullopt, std::nullopt, std::nullopt, "t"};
    // The absent optional members are written as null, but an absent metadata gives no key at all.
    EXPECT_EQ(json::write(prompt).dump(),
              R"({"prompt":"p","sender":null,"sender_name":null,"channel_id":null,)"
              R"("chat_id":null,"conversation_id":null,"queued_at":"t"})");
    prompt.metadata = BotPromptMetadata{"goal", "s", std::nullopt, std::nullopt};
    // Inside the metadata the rule differs: absent members are written as null, and the keys are
    // in camel case, unlike those of the prompt around it.
    EXPECT_EQ(
        json::write(prompt)["metadata"],
        (Json{
            {"kind", "goal"}, {"sessionId", "s"}, {"goalCreatedAt", nullptr}, {"goal", nullptr}}));
}

struct ReadCase {
    // Becomes part of the test's name, so it must be unique in the table and consist of letters,
    // digits and underscores.
    const char* name;
    Json value;
    std::string error; // empty: read
};

class ReadBinding : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadBinding, AsRecorded) {
    const auto read = json::read<ChannelBinding>(GetParam().value);
    if (GetParam().error.empty()) {
        // The assertion comes first because the error text may only be asked for when the read
        // failed; here it is evaluated just for the failure message.
        ASSERT_TRUE(read.has_value()) << read.error();
    } else {
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error(), GetParam().error);
    }
}

// Binding keys are accepted in snake case alone: "channelId" is not taken for "channel_id", and
// the error names the first field found missing. A number is not turned into a string either.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadBinding,
    ::testing::Values(
        ReadCase{"Minimal", {{"channel_id", "c"}, {"platform", "p"}, {"chat_id", "x"}}, ""},
        ReadCase{"CamelCase",
                 {{"channelId", "c"}, {"platform", "p"}, {"chatId", "x"}},
                 "missing field `channel_id`"},
        ReadCase{"NumberChat",
                 {{"channel_id", "c"}, {"platform", "p"}, {"chat_id", 1}},
                 "invalid type: integer `1`, expected a string"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BotRecords, ReadersOfBindingGrantMetadataAndStatus) {
    // An explicit null for trigger_word reads like an absent one, and a missing sender_group_ids
    // gives an empty list instead of an error.
    const auto binding = json::read<ChannelBinding>(Json{{"channel_id", "c"},
                                                         {"platform", "p"},
                                                         {"chat_id", "x"},
                                                         {"trigger_word", nullptr}})
                             .value();
    EXPECT_TRUE(binding.sender_group_ids.empty());
    EXPECT_FALSE(binding.trigger_word);
    EXPECT_EQ(json::read<DirectoryAccessEntry>(Json{{"path", "/a"}}).error(),
              "missing field `access`");
    // The error is about the missing kind; the snake-case session_id in the input does not get a
    // message of its own.
    EXPECT_EQ(json::read<BotPromptMetadata>(Json{{"session_id", "s"}}).error(),
              "missing field `kind`");
    EXPECT_EQ(json::read<BotStatus>(Json("stopped")).value(), BotStatus::Stopped);
    // Status words are case-sensitive, and the message lists the accepted ones in a fixed order,
    // so adding a status changes this text.
    EXPECT_EQ(json::read<BotStatus>(Json("Stopped")).error(),
              "unknown variant `Stopped`, expected one of `starting`, `ready`, `processing`, "
              "`resumable`, `stopped`, `error`");
}

TEST(BotConfig, EmptyCreateIsAReadyHostAgent) {
    const auto info = create(Json::object()).value();
    EXPECT_EQ(info.runtime_id, "host");
    EXPECT_EQ(info.approval_mode, "balanced");
    EXPECT_FALSE(info.working_style);
    // Joined into one condition, so a single switch that is on by default fails the check.
    EXPECT_FALSE(info.shell_access_enabled || info.web_access_enabled ||
                 info.data_protection_enabled || info.computer_use_enabled ||
                 info.search_lens_enabled || info.container_network_enabled);
    EXPECT_EQ(info.container_network_mode, ContainerNetworkMode::Off);
    EXPECT_EQ(info.status, BotStatus::Ready);
    // Both stamps come from the one time passed to the construction.
    EXPECT_EQ(info.created_at, info.updated_at);
}

// One setting, what the construction makes of it.
struct BuildCase {
    // Used as the test's name, with the same limits as in ReadCase.
    const char* name;
    Json params;
    // The key in the written JSON, not the member in C++; each case looks at this one key and
    // ignores the rest of the record.
    const char* key;
    // Null here means that the setting was left out or dropped.
    Json expected;
};

class BuildRule : public ::testing::TestWithParam<BuildCase> {};

TEST_P(BuildRule, Gives) {
    const auto info = create(GetParam().params);
    // Stops before the record is read, since a refused construction has none.
    ASSERT_TRUE(info.has_value()) << info.error();
    EXPECT_EQ(json::write(*info)[GetParam().key], GetParam().expected);
}

// The least that makes an agent a container one; the word must be lower case, as the cases with
// "Container" show.
const Json kBox = {{"runtime_id", "container"}};
Json box(Json extra) {
    Json params = kBox;
    // Keys in extra replace those of the base, so a case may also override runtime_id.
    params.update(extra);
    return params;
}

// A container starts with shell access on and its network off; turning the network on gives mode
// "direct" and web access too, while web access alone is dropped when offline. Approval and
// network words are trimmed and compared without case, and unknown ones fall back to "balanced"
// and "off". Custom styles are case-sensitive and at most 128 characters long: "custom_" is 7, so
// 121 more fit and 122 do not. CPU limits are rounded to two decimals, so 63.996 becomes 64.0. On
// a host the container settings are dropped.
INSTANTIATE_TEST_SUITE_P(
    Table, BuildRule,
    ::testing::Values(
        BuildCase{"ContainerShell", kBox, "shell_access_enabled", true},
        BuildCase{"ContainerStarting", kBox, "status", "starting"},
        BuildCase{"ContainerOffline", kBox, "container_network_mode", "off"},
        BuildCase{"ContainerNetworkOn", box({{"container_network_enabled", true}}),
                  "container_network_mode", "direct"},
        BuildCase{"ContainerNetworkWeb", box({{"container_network_enabled", true}}),
                  "web_access_enabled", true},
        BuildCase{"OfflineHasNoWeb", box({{"web_access_enabled", true}}), "web_access_enabled",
                  false},
        BuildCase{"CapitalCIsAHost", {{"runtime_id", "Container"}}, "status", "ready"},
        BuildCase{"CapitalCIsKept", {{"runtime_id", "Container"}}, "runtime_id", "Container"},
        BuildCase{"ProxyWord", box({{"container_network_mode", " Proxy-Enforced "}}),
                  "container_network_mode", "proxy_enforced"},
        BuildCase{
            "UnknownWordOff",
            box({{"container_network_mode", "sometimes"}, {"container_network_enabled", false}}),
            "container_network_mode", "off"},
        BuildCase{"ApprovalFull", {{"approval_mode", "  FULL "}}, "approval_mode", "full"},
        BuildCase{
            "ApprovalPhrase", {{"approval_mode", "full please"}}, "approval_mode", "balanced"},
        BuildCase{"StyleDefault", {{"working_style", "DeFault"}}, "working_style", nullptr},
        BuildCase{"StyleReviewer", {{"working_style", "REVIEWER"}}, "working_style", "reviewer"},
        BuildCase{
            "StyleCustom", {{"working_style", "custom_Team-1"}}, "working_style", "custom_Team-1"},
        BuildCase{
            "StyleCustomCapital", {{"working_style", "Custom_Team-1"}}, "working_style", nullptr},
        BuildCase{"StyleCustom128",
                  {{"working_style", "custom_" + std::string(121, 'x')}},
                  "working_style",
                  "custom_" + std::string(121, 'x')},
        BuildCase{"StyleCustom129",
                  {{"working_style", "custom_" + std::string(122, 'x')}},
                  "working_style",
                  nullptr},
        BuildCase{"CpuRounded", box({{"container_cpu_limit", 63.996}}), "container_cpu_limit",
                  64.0},
        BuildCase{"CpuTwoDecimals", box({{"container_cpu_limit", 0.251}}), "container_cpu_limit",
                  0.25},
        BuildCase{"MemoryTop", box({{"container_memory_limit_mb", 262144}}),
                  "container_memory_limit_mb", 262144},
        BuildCase{"HostDropsContainerSettings",
                  {{"container_image", "https://bad"},
                   {"container_cpu_limit", 1000},
                   {"container_environment",
                    {{"apt_packages", {"curl"}}, {"python_packages", Json::array()}}}},
                  "container_image",
                  nullptr},
        BuildCase{"ImageWithRebuildIdOnly",
                  box({{"container_image", " debian:12 "},
                       {"container_environment",
                        {{"apt_packages", Json::array()},
                         {"python_packages", Json::array()},
                         {"rebuild_id", "r1"}}}}),
                  "container_image", "debian:12"},
        BuildCase{"ToolOutputsFollowProtection",
                  {{"data_protection_enabled", true}},
                  "data_protection_tool_outputs_enabled",
                  true},
        BuildCase{
            "BlankTriggerWordAccepted",
            {{"channel_binding",
              {{"channel_id", "c"}, {"platform", "p"}, {"chat_id", "x"}, {"trigger_word", " "}}}},
            "channel_binding",
            (Json{{"channel_id", "c"},
                  {"platform", "p"},
                  {"chat_id", "x"},
                  {"trigger_word", " "},
                  {"sender_group_ids", Json::array()}})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BotConfig, DirectoryGrantsAgainstTheWorkspace) {
    // Of nine entries two remain. The workspace itself, its parents "/w" and "/", the folder
    // inside it and the blank path are dropped. Backslashes become slashes and a trailing one is
    // removed, so "/w/ab/" is a duplicate of "/w/ab" and the first entry wins. Access words are
    // case-sensitive: "READ_ONLY" is not recognised and comes out as read_write.
    const std::vector<DirectoryAccessEntry> entries{
        {"/w/a/", "read_only"}, {"/w/a", "read_only"},          {"/w", "read_only"},
        {"/w/ab", "READ_ONLY"}, {"C:\\data\\x\\", "read_only"}, {"/", "read_only"},
        {"  ", "read_only"},    {"/w/ab/", "read_only"},        {"/w/a/src", "read_only"}};
    const auto normalized = normalize_directory_access(entries, std::string("/w/a"));
    EXPECT_EQ(json::write(normalized),
              (Json::array({{{"path", "/w/ab"}, {"access", "read_write"}},
                            {{"path", "C:/data/x"}, {"access", "read_only"}}})));
    EXPECT_TRUE(path_contains("/home/u/proj", "/home/u/proj/src"));
    // Containment goes by whole path segments: "project" begins with "proj" but is a different
    // folder.
    EXPECT_FALSE(path_contains("/home/u/proj", "/home/u/project"));
    EXPECT_TRUE(path_contains("", "/anything"));
}

TEST(BotConfig, RestoreStampsAndStatus) {
    RestoreBotParams params;
    params.id = "x";
    // A blank creation time counts as missing and is replaced by the current one, and the missing
    // update time then follows it.
    params.created_at = " ";
    auto info = bot_info_for_restore(params, "x", "/w", "NOW").value();
    EXPECT_EQ(info.created_at, "NOW");
    EXPECT_EQ(info.updated_at, "NOW");
    params.created_at = "C";
    params.status = BotStatus::Processing;
    info = bot_info_for_restore(params, "x", "/w", "NOW").value();
    // With no update time recorded, the creation time is used rather than the current one.
    EXPECT_EQ(info.updated_at, "C");
    // Work in progress does not survive a restore, so a host agent that was processing comes back
    // as ready.
    EXPECT_EQ(info.status, BotStatus::Ready);
    params.status = BotStatus::Stopped;
    params.config.runtime_id = "container";
    // The kind of runtime outweighs the saved status: a container agent is set to starting
    // although it was stopped.
    EXPECT_EQ(bot_info_for_restore(params, "x", "/w", "NOW").value().status, BotStatus::Starting);
}

TEST(BotConfig, UpdateMergeKeepsOnlyWhatFallsBack) {
    // These four settings are chosen to show both behaviours: the first three fall back to the
    // stored value when an update leaves them out, the model does not.
    const BotInfo stored = create({{"shell_access_enabled", true},
                                   {"approval_mode", "guided"},
                                   {"data_protection_tool_outputs_enabled", true},
                                   {"model", "m"}})
                               .value();
    // The update names only the runtime, so the other settings show what a silent field turns
    // into.
    const auto to_container =
        merge_bot_update(stored, params_from({{"runtime_id", "container"}}), "/w/b", {}).value();
    EXPECT_EQ(to_container.runtime_id, "container");
    EXPECT_EQ(to_container.container_network_mode, ContainerNetworkMode::Off);
    EXPECT_TRUE(to_container.shell_access_enabled);
    EXPECT_EQ(to_container.approval_mode, "guided");
    // A field without fallback is cleared when the update leaves it out, so a caller who wants to
    // keep the model must send it again.
    EXPECT_FALSE(to_container.model);
    EXPECT_EQ(to_container.workspace_path, "/w/b");
    // Status and creation time are carried over from the stored record, even though a newly
    // created container agent would be starting.
    EXPECT_EQ(to_container.status, stored.status);
    EXPECT_EQ(to_container.created_at, stored.created_at);
    const auto protection_off =
        merge_bot_update(stored, params_from({{"data_protection_enabled", false}}), "/w", {})
            .value();
    // Turning protection off leaves the stored switch for tool outputs alone; the two are linked
    // only when the agent is created without a value for the second.
    EXPECT_TRUE(protection_off.data_protection_tool_outputs_enabled);
    // The limits are checked on an update too, and 255 is one below the smallest value allowed.
    EXPECT_EQ(
        merge_bot_update(to_container, params_from({{"container_memory_limit_mb", 255}}), "/w", {})
            .error(),
        "Memory limit must be between 256 MB and 262144 MB.");
}

TEST(BotConfig, AnUpdateNeverGivesWebAccessToAContainerWhoseNetworkIsOff) {
    // Has web access from the start, because an enabled network turns it on at creation; the first
    // case below therefore has to remove it.
    const BotInfo online = create(box({{"container_network_enabled", true}})).value();
    const BotInfo offline = create(kBox).value();
    struct Case {
        const char* name;
        // A reference, so the stored records must outlive the table, as the two locals above do.
        const BotInfo& stored;
        Json update;
        bool web;
    };
    // Web access needs both the request and a network that is on after the merge. In the first
    // case the update itself turns the network off, so the stored state must not be used for the
    // decision; in the third it turns it on, and the request is granted.
    const Case cases[] = {
        {"network turned off, web asked for",
         online,
         {{"container_network_enabled", false}, {"web_access_enabled", true}},
         false},
        {"offline, web asked for", offline, {{"web_access_enabled", true}}, false},
        {"network turned on, web asked for",
         offline,
         {{"container_network_enabled", true}, {"web_access_enabled", true}},
         true},
    };
    for (const Case& c : cases) {
        const auto merged = merge_bot_update(c.stored, params_from(c.update), "/w/a", {});
        ASSERT_TRUE(merged) << c.name << ": " << merged.error();
        EXPECT_EQ(merged->web_access_enabled, c.web) << c.name;
    }
}

TEST(BotQueueSummary, PreviewsCountCharactersNotBytes) {
    const std::string ascii72(72, 'a');
    EXPECT_EQ(prompt_preview(ascii72), ascii72);
    // Text of 72 characters stays whole. The 73rd is replaced by an ellipsis, so a shortened
    // preview is itself 73 characters long.
    EXPECT_EQ(prompt_preview(ascii72 + "b"), ascii72 + "\u2026");
    std::string wide;
    // Each of these letters takes two bytes, so the 144 bytes would be cut if the limit counted
    // bytes.
    for (int i = 0; i < 72; ++i) {
        wide += "\u00e9";
    }
    EXPECT_EQ(prompt_preview(wide), wide);
    EXPECT_EQ(prompt_preview(wide + "\u00e9"), wide + "\u2026");
    // Unlike the preview of an attached text, this one keeps spaces and newlines as they are.
    EXPECT_EQ(prompt_preview(" a\nb "), " a\nb ");

    BotState state(BotInfo{});
    for (const char* text : {"1", "2", "3", "4", "5"}) {
        state.queue.push_back(QueuedBotPrompt{text, {}, {}, {}, {}, {}, {}, "t"});
    }
    // The queue was filled directly, so the summary in info is stale until this call.
    refresh_queue_summary(state);
    EXPECT_EQ(state.info.queue_length, 5u);
    // The length counts all five prompts, but previews are kept for the first three alone, in
    // queue order.
    EXPECT_EQ(state.info.queued_prompt_previews, (std::vector<std::string>{"1", "2", "3"}));
}

} // namespace
} // namespace tarn::bots
