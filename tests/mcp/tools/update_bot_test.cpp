/*
 * Covers update_bot for agents on the host and for one in a podman container. A request can change
 * the channel binding, the settings or both; what it leaves out keeps its value, and an agent that
 * is to stay unbound needs local_only. In UpdateBot, create returns an id, update the new record
 * and refusal the error text, while record reads the agent again to see what was stored. The
 * container test uses start times and status events to tell a restart from a plain change.
 */
#include <gtest/gtest.h>

#include <string>

#include "containers/detection/detect.hpp"
#include "containers/runtime/naming.hpp"
#include "fakes/fake_telegram.hpp"
#include "mcp/mcp_fixture.hpp"
#include "support/podman_test_engine.hpp"
#include "support/scoped_env.hpp"

namespace tarn::mcp::tools {
namespace {

class UpdateBot : public mcp::testing::McpToolTest {
protected:
    UpdateBot() { fake_.set_poll_hold_limit(std::chrono::milliseconds(200)); }

    // The opening words, with the space after the colon, are 15 characters long, and the id runs
    // from there to the end of the line. A text shorter than 15 characters makes substr throw.
    std::string create(const Json& arguments = Json::object()) {
        const std::string text = result_text(call_tool("create_bot", arguments));
        EXPECT_TRUE(text.starts_with("Agent created: ")) << text;
        return text.substr(15, text.find('\n') - 15);
    }

    Json record(const std::string& id) {
        return Json::parse(result_text(call_tool("get_bot", {{"bot_id", id}})));
    }

    // The answer's record; the test fails on an error.
    Json update(Json arguments) {
        // An error text that is not JSON makes the parse below throw, so the test ends here
        // instead of going on with a wrong record.
        const Json result = call_tool("update_bot", arguments);
        EXPECT_FALSE(is_error(result)) << arguments.dump() << " -> " << result_text(result);
        return Json::parse(result_text(result));
    }

    std::string refusal(Json arguments) {
        const Json result = call_tool("update_bot", arguments);
        EXPECT_TRUE(is_error(result)) << arguments.dump();
        return result_text(result);
    }

    void connect(const std::string& id) {
        ASSERT_EQ(
            result_text(call_tool("connect_telegram", {{"token", fake_.token()}, {"id", id}})),
            "Telegram connected as @fake_bot");
    }

    tarn::testing::FakeTelegramBotApi fake_;
    tarn::testing::ScopedEnv endpoint_{{"VESKTARN_TELEGRAM_API_URL", fake_.base_url()}};
};

TEST_F(UpdateBot, AnUnboundAgentNeedsAPlatformAChatAndAConnectedChannel) {
    const std::string id = create();
    // Each request adds what the last answer asked for, which shows the order of the checks:
    // platform, chat, connected channel, then provider and model.
    EXPECT_EQ(refusal({{"bot_id", id}, {"model", "m"}}),
              "channel_platform is required when the agent is not already bound.");
    EXPECT_EQ(refusal({{"bot_id", id}, {"channel_platform", "telegram"}}),
              "channel_chat_id is required when the agent is not already bound.");
    EXPECT_EQ(refusal({{"bot_id", id}, {"channel_platform", "telegram"}, {"channel_chat_id", "1"}}),
              "Connect the requested channel before updating the agent");
    connect("tg-a");
    EXPECT_EQ(refusal({{"bot_id", id}, {"channel_platform", "telegram"}, {"channel_chat_id", "1"}}),
              "provider_id and model are required while an agent is connected to a channel");
    EXPECT_EQ(record(id).at("channel_binding"), nullptr);

    // The channel is found from the platform alone, as tg-a is not named here. An empty
    // sender_group_ids becomes anyone, while an empty trigger word is stored as given and not
    // turned into null.
    const Json bound = update({{"bot_id", id},
                               {"channel_platform", " telegram "},
                               {"channel_chat_id", "tg:1"},
                               {"provider_id", "p"},
                               {"model", "m"},
                               {"trigger_word", ""},
                               {"sender_group_ids", Json::array()}});
    EXPECT_EQ(bound.at("channel_binding"), (Json{{"channel_id", "tg-a"},
                                                 {"platform", "telegram"},
                                                 {"chat_id", "tg:1"},
                                                 {"trigger_word", ""},
                                                 {"sender_group_ids", {"anyone"}}}));
    // Only the chat changes; the rest of the binding stays.
    const Json moved = update({{"bot_id", id}, {"channel_chat_id", "tg:2"}, {"provider_id", ""}});
    EXPECT_EQ(moved.at("channel_binding").at("chat_id"), "tg:2");
    EXPECT_EQ(moved.at("channel_binding").at("trigger_word"), "");
    // An empty provider_id does not erase the stored p.
    EXPECT_EQ(moved.at("provider_id"), "p");
    // null clears the trigger word; local_only unbinds and needs no model.
    EXPECT_EQ(update({{"bot_id", id}, {"trigger_word", nullptr}})
                  .at("channel_binding")
                  .at("trigger_word"),
              nullptr);
    EXPECT_EQ(update({{"bot_id", id}, {"local_only", true}, {"model", ""}}).at("channel_binding"),
              nullptr);
    // The text true is not the boolean, so local_only does not apply. The agent was unbound just
    // above and is therefore asked for a platform again.
    EXPECT_EQ(refusal({{"bot_id", id}, {"local_only", "true"}, {"model", "m2"}}),
              "channel_platform is required when the agent is not already bound.");
}

TEST_F(UpdateBot, UnknownSenderGroupsAreRefusedAndTheBindingKept) {
    connect("tg-a");
    const std::string id = create();
    const Json bound = update({{"bot_id", id},
                               {"channel_platform", "telegram"},
                               {"channel_chat_id", "tg:1"},
                               {"provider_id", "p"},
                               {"model", "m"}});
    ASSERT_EQ(bound.at("channel_binding").at("sender_group_ids"), Json::array({"anyone"}));
    // One unknown id refuses the whole list, although anyone is valid. The record is read again
    // afterwards because the refusal alone would not show that the binding survived.
    EXPECT_EQ(refusal({{"bot_id", id}, {"sender_group_ids", {"anyone", "no-such-group"}}}),
              "Sender group no-such-group does not exist");
    EXPECT_EQ(record(id).at("channel_binding").at("sender_group_ids"), Json::array({"anyone"}));
}

// bind_bot_channel keeps an empty group list empty, whereas update_bot turns an explicitly empty
// one into anyone. Moving the chat without naming groups must carry the empty list over; using the
// anyone default here would open the agent to all senders.
TEST_F(UpdateBot, AnAgentWhoseSenderGroupsWereDeletedStaysClosed) {
    connect("tg-a");
    const std::string id = create();
    // As restored after its only group was deleted: bound, with no group left.
    const auto closed = harness().call("bind_bot_channel", {{"botId", id},
                                                            {"channelId", "tg-a"},
                                                            {"platform", "telegram"},
                                                            {"chatId", "tg:1"},
                                                            {"senderGroupIds", Json::array()}});
    ASSERT_TRUE(closed.ok) << closed.value;

    const Json moved =
        update({{"bot_id", id}, {"channel_chat_id", "tg:2"}, {"provider_id", "p"}, {"model", "m"}});
    EXPECT_EQ(moved.at("channel_binding").at("chat_id"), "tg:2");
    EXPECT_EQ(moved.at("channel_binding").at("sender_group_ids"), Json::array());
}

TEST_F(UpdateBot, OmittedSettingsKeepTheirValuesAndPresentNullsClear) {
    const std::string id = create({{"local_only", true}, {"approval_mode", "guided"}});
    // The updates here pass local_only because an unbound agent is otherwise asked for a platform.
    // Turning on data protection also turns on its tool output part when that is not mentioned.
    // The text yes is not a boolean and leaves web access off, and a directory entry with nothing
    // but a path is dropped.
    const Json first = update({{"bot_id", id},
                               {"local_only", true},
                               {"data_protection_enabled", true},
                               {"web_access_enabled", "yes"},
                               {"directory_access", {{{"path", "/tmp"}}}}});
    EXPECT_EQ(first.at("approval_mode"), "guided");
    EXPECT_EQ(first.at("data_protection_enabled"), true);
    EXPECT_EQ(first.at("data_protection_tool_outputs_enabled"), true);
    EXPECT_EQ(first.at("web_access_enabled"), false);
    EXPECT_EQ(first.at("directory_access"), Json::array());
    // Given explicitly, false for the tool outputs holds although data protection is on.
    const Json second = update({{"bot_id", id},
                                {"local_only", true},
                                {"data_protection_enabled", true},
                                {"data_protection_tool_outputs_enabled", false},
                                {"approval_mode", "full"}});
    EXPECT_EQ(second.at("data_protection_tool_outputs_enabled"), false);
    EXPECT_EQ(second.at("approval_mode"), "full");
    EXPECT_EQ(record(id).at("approval_mode"), "full");
    const auto refused =
        refusal({{"bot_id", id}, {"local_only", true}, {"workspace_path", "relative/path"}});
    EXPECT_TRUE(refused.starts_with("Failed to update agent: ")) << refused;
    EXPECT_EQ(record(id).at("workspace_path"), first.at("workspace_path"));
}

// A container agent on the machine's podman, from the local test image.
class UpdateContainerBot : public mcp::testing::McpToolTest {
protected:
    UpdateContainerBot() : McpToolTest(containers::detection::runtime_candidates()) {}

    // If SetUp skips or fails fatally, googletest leaves out the test body but still runs
    // TearDown, which then finds started_ empty.
    void SetUp() override { TARN_REQUIRE_PODMAN(); }
    void TearDown() override {
        // Removes a container left by a test that stopped early; with -t 0 there is no grace
        // period before it is killed. The result is ignored, since a test that ran to its end has
        // already removed it.
        for (const auto& name : started_) {
            tarn::testing::run_podman({"rm", "-f", "-t", "0", name});
        }
    }

    // The time changes with each start of the container, so equal values mean that it was not
    // restarted. The values are only compared with each other, so the line end can stay.
    std::string started_at(const std::string& name) {
        return tarn::testing::run_podman(
                   {"container", "inspect", "--format", "{{.State.StartedAt}}", name})
            .standard_output;
    }

    std::vector<std::string> started_;
};

TEST_F(UpdateContainerBot, ASandboxChangeRestartsTheContainerAndOtherChangesDoNot) {
    const std::string image = tarn::testing::test_base_image();
    const std::string text = result_text(call_tool(
        "create_bot", {{"runtime_id", "container"}, {"container_image", " " + image + " "}}));
    ASSERT_TRUE(text.starts_with("Agent created: ")) << text;
    EXPECT_TRUE(text.ends_with("\nStatus: Ready")) << text;
    const std::string id = text.substr(15, text.find('\n') - 15);
    const std::string name = containers::runtime::container_name_for_bot(id);
    // Noted before the next ASSERT, so that TearDown removes the container even if the test ends
    // there.
    started_.push_back(name);
    const std::string first_start = started_at(name);
    // Two failed inspections would also compare equal, so an empty time is ruled out first.
    ASSERT_FALSE(first_start.empty());

    const Json calm =
        call_tool("update_bot", {{"bot_id", id}, {"local_only", true}, {"approval_mode", "full"}});
    ASSERT_FALSE(is_error(calm)) << result_text(calm);
    EXPECT_EQ(started_at(name), first_start);

    // Counts the events so far, so that only those of the memory change are examined below.
    const auto before = payloads("tarn:bot-update").size();
    const Json limited = call_tool(
        "update_bot", {{"bot_id", id}, {"local_only", true}, {"container_memory_limit_mb", 512}});
    ASSERT_FALSE(is_error(limited)) << result_text(limited);
    const Json record = Json::parse(result_text(limited));
    EXPECT_EQ(record.at("status"), "ready");
    EXPECT_EQ(record.at("container_memory_limit_mb"), 512);
    EXPECT_NE(started_at(name), first_start);
    // The limit is given in megabytes but podman reports bytes: 512 * 1024 * 1024 = 536870912,
    // followed by a line end.
    EXPECT_EQ(tarn::testing::run_podman(
                  {"container", "inspect", "--format", "{{.HostConfig.Memory}}", name})
                  .standard_output,
              std::to_string(512LL * 1024 * 1024) + "\n");
    std::vector<std::string> statuses;
    const auto updates = payloads("tarn:bot-update");
    for (auto at = updates.begin() + static_cast<std::ptrdiff_t>(before); at != updates.end();
         ++at) {
        statuses.push_back(at->at("status"));
    }
    // The changed record is announced while still ready; the restart then shows as starting and
    // ready again.
    EXPECT_EQ(statuses, (std::vector<std::string>{"ready", "starting", "ready"}));

    // Moving to the host must remove the container and not just stop it, as podman's exists also
    // finds stopped ones.
    const Json to_host =
        call_tool("update_bot", {{"bot_id", id}, {"local_only", true}, {"runtime_id", "host"}});
    ASSERT_FALSE(is_error(to_host)) << result_text(to_host);
    EXPECT_FALSE(tarn::testing::run_podman({"container", "exists", name}).success());
    EXPECT_EQ(result_text(call_tool("delete_bot", {{"bot_id", id}})), "Agent " + id + " deleted");
}

} // namespace
} // namespace tarn::mcp::tools
