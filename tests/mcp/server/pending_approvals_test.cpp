#include <gtest/gtest.h>

#include "mcp/server/pending_approvals.hpp"
#include "support/command_harness.hpp"

namespace tarn::mcp::server {
namespace {

Json record_json(std::string id, std::int64_t created_at) {
    return Json{{"id", std::move(id)},        {"source", "conversation"},
                {"sessionId", "s1"},          {"botId", nullptr},
                {"toolName", "shell"},        {"title", "Run a command"},
                {"description", "Runs ls."},  {"detail", "ls"},
                {"allowLabel", "Allow Once"}, {"rememberLabel", "Allow Similar"},
                {"denyLabel", "Deny"},        {"createdAt", created_at}};
}

class PendingApprovalCommands : public ::testing::Test {
protected:
    PendingApprovalCommands() { harness.app().manage(approvals); }

    tarn::testing::CommandAnswer upsert(const Json& request) {
        return harness.call("mcp_upsert_pending_approval", Json{{"request", request}});
    }

    tarn::testing::CommandHarness harness;
    std::shared_ptr<McpPendingApprovalsState> approvals =
        std::make_shared<McpPendingApprovalsState>();
};

TEST_F(PendingApprovalCommands, UpsertReplacesTheWholeRecordAndWritesAllEighteenKeys) {
    ASSERT_TRUE(upsert(record_json("r1", 5)).ok);
    Json second = record_json("r1", 6);
    second.erase("sessionId");
    second.erase("detail");
    second["unknownKey"] = 1;
    const auto answer = upsert(second);
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value, nullptr);

    const auto listed = approvals->list();
    ASSERT_EQ(listed.size(), 1u);
    const Json written = json::write(listed.front());
    EXPECT_EQ(written.dump(),
              R"({"id":"r1","source":"conversation","sessionId":null,"botId":null,"senderId":null,)"
              R"("senderName":null,"channelId":null,"chatId":null,"code":null,"toolName":"shell",)"
              R"("title":"Run a command","description":"Runs ls.","detail":null,)"
              R"("allowLabel":"Allow Once","rememberLabel":"Allow Similar","denyLabel":"Deny",)"
              R"("createdAt":6,"expiresAt":null})");
}

TEST_F(PendingApprovalCommands, BadRecordsAreRejectedAndLeaveTheRegistryAlone) {
    ASSERT_TRUE(upsert(record_json("kept", 1)).ok);
    Json missing = record_json("r2", 1);
    missing.erase("createdAt");
    Json fraction = record_json("r2", 1);
    fraction["createdAt"] = 1.5;
    Json text = record_json("r2", 1);
    text["createdAt"] = "1";
    Json snake = record_json("r2", 1);
    snake.erase("toolName");
    snake["tool_name"] = "shell";
    Json short_array = Json::array();
    for (int i = 0; i < 17; ++i) {
        short_array.push_back(nullptr);
    }
    for (const Json& bad :
         {missing, fraction, text, snake, short_array, Json("r2"), Json(nullptr)}) {
        const auto answer = upsert(bad);
        EXPECT_FALSE(answer.ok) << bad;
        EXPECT_TRUE(answer.value.get<std::string>().starts_with(
            "invalid args `request` for command `mcp_upsert_pending_approval`: "))
            << answer.value;
    }
    const auto listed = approvals->list();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.front().id, "kept");
}

TEST_F(PendingApprovalCommands, TheArrayFormOfEighteenValuesIsStored) {
    const Json positional =
        Json::array({"r3", "bot", "s", "b", nullptr, nullptr, nullptr, nullptr, "1234", "shell",
                     "T", "D", nullptr, "A", "R", "N", 9, nullptr});
    ASSERT_TRUE(upsert(positional).ok);
    const auto stored = approvals->find("r3");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->bot_id, "b");
    EXPECT_EQ(stored->code, "1234");
    EXPECT_EQ(stored->created_at, 9);
}

TEST_F(PendingApprovalCommands, RemoveAnswersNullAlsoForUnknownIdsAndUsesTheIdAsGiven) {
    ASSERT_TRUE(upsert(record_json("r1", 1)).ok);
    ASSERT_TRUE(upsert(record_json(" r1 ", 2)).ok);
    for (int i = 0; i < 2; ++i) {
        const auto answer = harness.call("mcp_remove_pending_approval", Json{{"requestId", "r1"}});
        ASSERT_TRUE(answer.ok);
        EXPECT_EQ(answer.value, nullptr);
    }
    ASSERT_EQ(approvals->list().size(), 1u);
    EXPECT_EQ(approvals->list().front().id, " r1 ");
    EXPECT_FALSE(harness.call("mcp_remove_pending_approval", Json{{"requestId", 5}}).ok);
}

TEST(PendingApprovalRegistry, ListsNewestFirst) {
    McpPendingApprovalsState registry;
    EXPECT_TRUE(registry.list().empty());
    for (const auto& [id, created] : {std::pair{"a", 5}, {"b", 9}, {"c", 7}}) {
        McpPendingApprovalRecord record;
        record.id = id;
        record.created_at = created;
        registry.upsert(record);
    }
    std::vector<std::string> order;
    for (const auto& record : registry.list()) {
        order.push_back(record.id);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"b", "c", "a"}));
}

} // namespace
} // namespace tarn::mcp::server
