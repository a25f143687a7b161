#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "fakes/fake_telegram.hpp"
#include "mcp/mcp_fixture.hpp"
#include "support/process.hpp"
#include "support/scoped_env.hpp"

namespace tarn::mcp::server {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path kClientDir =
    std::filesystem::path(TARN_SOURCE_DIR) / "tests" / "mcp" / "sdk_client";

// The official TypeScript SDK managing agents and a chat of the loopback Telegram Bot API over
// the real endpoint, with the outbox delivering what it queues.
class SdkAgents : public mcp::testing::McpServerTest {
protected:
    SdkAgents() { fake_.set_poll_hold_limit(200ms); }

    static std::string text(const Json& result) {
        return result.at("content").at(0).at("text").get<std::string>();
    }
    static bool failed(const Json& result) { return result.value("isError", false); }

    tarn::testing::FakeTelegramBotApi fake_;
    tarn::testing::ScopedEnv endpoint_{{"VESKTARN_TELEGRAM_API_URL", fake_.base_url()}};
};

TEST_F(SdkAgents, CreateUpdateBindSendListAndDeleteThroughTheSdk) {
    ASSERT_TRUE(std::filesystem::exists(kClientDir / "node_modules" / "@modelcontextprotocol"))
        << "run scripts/install-deps to install the SDK client";
    start_outbox_processor();
    const auto workspace = harness().data_dir() / "project";
    auto client = tarn::testing::ChildProcess::spawn({
        .argv = {"node", (kClientDir / "agents.mjs").string(),
                 fmt::format("http://127.0.0.1:{}/mcp", port()), bearer(), workspace.string(),
                 fake_.token()},
        .environment = tarn::testing::current_environment(),
        .log_file = std::nullopt,
        .captured_output = STDOUT_FILENO,
    });
    ASSERT_TRUE(client) << client.error();
    const auto line = client->read_line(std::chrono::seconds(90));
    ASSERT_TRUE(line) << line.error();
    EXPECT_EQ(client->wait_for_exit(std::chrono::seconds(10)), 0);
    const Json report = Json::parse(*line);

    const std::string created = text(report.at("created"));
    ASSERT_TRUE(created.starts_with("Agent created: ")) << created;
    const std::string first_id = created.substr(15, created.find('\n') - 15);
    EXPECT_EQ(created, "Agent created: " + first_id + "\nWorkspace: " + workspace.string() +
                           "\nStatus: Ready");
    const Json updated = Json::parse(text(report.at("updated")));
    EXPECT_EQ(updated.at("id"), first_id);
    EXPECT_EQ(updated.at("approval_mode"), "full");
    EXPECT_EQ(updated.at("web_access_enabled"), true);

    const std::string setup = text(report.at("setup"));
    ASSERT_FALSE(failed(report.at("setup"))) << setup;
    EXPECT_TRUE(setup.starts_with("1. Telegram connected as @fake_bot\n2. Agent created ("))
        << setup;
    EXPECT_NE(setup.find("), bound to tg:42, runtime: host\n3. Created sender group "
                         "\"Telegram 42\" with 1 sender identity(s)\n\nSetup complete!"),
              std::string::npos)
        << setup;

    EXPECT_TRUE(failed(report.at("failedSetup")));
    EXPECT_TRUE(text(report.at("failedSetup"))
                    .starts_with("Failed at step 2 (create agent): Failed to create workspace "
                                 "directory: "))
        << text(report.at("failedSetup"));
    const Json channels = Json::parse(text(report.at("channelsAfterFailure")));
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_EQ(channels[0].at("id"), "telegram-default");

    EXPECT_EQ(text(report.at("sent")), "Message queued");
    EXPECT_TRUE(failed(report.at("badArguments")));
    EXPECT_EQ(text(report.at("badArguments")), "channel_id, chat_id, and text are required");
    ASSERT_TRUE(fake_.wait_for_calls("sendMessage", 1, 10s));
    EXPECT_EQ(fake_.calls("sendMessage")[0].body["chat_id"], "42");
    EXPECT_EQ(fake_.sent_texts(), std::vector<std::string>{"Hello from the SDK"});

    const Json listed = Json::parse(text(report.at("listed")));
    ASSERT_EQ(listed.size(), 2u);
    int bound = 0;
    for (const auto& agent : listed) {
        std::vector<std::string> keys;
        for (const auto& [key, value] : agent.items()) {
            keys.push_back(key);
        }
        EXPECT_EQ(keys, (std::vector<std::string>{"channel_binding", "container_network_mode", "id",
                                                  "queue_length", "status", "workspace_path"}));
        EXPECT_EQ(agent.at("status"), "ready");
        EXPECT_EQ(agent.at("workspace_path"), workspace.string());
        if (!agent.at("channel_binding").is_null()) {
            ++bound;
            EXPECT_NE(agent.at("id"), first_id);
            EXPECT_EQ(agent.at("channel_binding").at("chat_id"), "tg:42");
            EXPECT_EQ(agent.at("channel_binding").at("channel_id"), "telegram-default");
        }
    }
    EXPECT_EQ(bound, 1);
    EXPECT_EQ(Json::parse(text(report.at("groups"))).size(), 2u); // Anyone and the new group

    ASSERT_EQ(report.at("deleted").size(), 2u);
    for (const auto& deleted : report.at("deleted")) {
        EXPECT_TRUE(text(deleted).ends_with(" deleted")) << text(deleted);
    }
    EXPECT_EQ(text(report.at("listedAfterDelete")), "[]");
}

} // namespace
} // namespace tarn::mcp::server
