#include <gtest/gtest.h>

#include "mcp/mcp_fixture.hpp"

namespace tarn::mcp::tools {
namespace {

class ApprovalTools : public mcp::testing::McpToolTest {
protected:
    ApprovalTools() {
        auto a = approval("a", 5);
        a.bot_id = "b1";
        a.session_id = "s1";
        auto b = approval("b", 9);
        b.source = "bot";
        auto c = approval("c", 7);
        c.bot_id = "B1";
        approvals().upsert(a);
        approvals().upsert(b);
        approvals().upsert(c);
    }

    std::vector<std::string> listed(const Json& arguments) {
        const Json result = call_tool("list_pending_approvals", arguments);
        EXPECT_FALSE(is_error(result));
        std::vector<std::string> ids;
        for (const auto& record : Json::parse(result_text(result))) {
            ids.push_back(record.at("id"));
        }
        return ids;
    }
};

TEST_F(ApprovalTools, ListsNewestFirstWithExactFilters) {
    struct Case {
        Json arguments;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {Json::object(), {"b", "c", "a"}},
        {{{"bot_id", "b1"}}, {"a"}},
        {{{"bot_id", "  "}}, {"b", "c", "a"}},
        {{{"bot_id", 1}}, {"b", "c", "a"}},
        {{{"session_id", "s1"}, {"bot_id", "b1"}}, {"a"}},
        {{{"source", "bot"}}, {"b"}},
        {{{"source", "conversation"}, {"session_id", "nothing"}}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(listed(c.arguments), c.ids) << c.arguments;
    }
    const std::string text = result_text(call_tool("list_pending_approvals", {{"source", "bot"}}));
    EXPECT_EQ(text, R"([
  {
    "id": "b",
    "source": "bot",
    "sessionId": null,
    "botId": null,
    "senderId": null,
    "senderName": null,
    "channelId": null,
    "chatId": null,
    "code": null,
    "toolName": "shell",
    "title": "Run b",
    "description": "Runs a command.",
    "detail": null,
    "allowLabel": "Allow Once",
    "rememberLabel": "Allow Similar",
    "denyLabel": "Deny",
    "createdAt": 9,
    "expiresAt": null
  }
])");
}

TEST_F(ApprovalTools, RespondSendsTheDecisionToTheInterfaceThenDropsTheRecord) {
    const Json answered =
        call_tool("respond_pending_approval", {{"id", " a "}, {"decision", " deny "}});
    EXPECT_FALSE(is_error(answered));
    EXPECT_EQ(result_text(answered), "Resolved pending approval 'Run a' with deny.");
    EXPECT_EQ(events(),
              (std::vector<Json>{Json{{"event", "mcp-server:resolve-pending-approval"},
                                      {"payload", {{"decision", "deny"}, {"requestId", "a"}}}}}));
    EXPECT_EQ(listed(Json::object()), (std::vector<std::string>{"b", "c"}));

    const Json again =
        call_tool("respond_pending_approval", {{"request_id", "a"}, {"decision", "allow"}});
    EXPECT_TRUE(is_error(again));
    EXPECT_EQ(result_text(again), "Pending approval a not found");
}

TEST_F(ApprovalTools, RespondChecksItsArgumentsFirst) {
    struct Case {
        Json arguments;
        const char* text;
    };
    const Case cases[] = {
        {Json::object(), "request_id is required"},
        {{{"request_id", "  "}, {"id", "b"}, {"decision", "allow"}}, "request_id is required"},
        {{{"request_id", "b"}, {"decision", "Allow"}},
         "decision must be one of: allow, allow_session, always_allow, deny"},
        {{{"request_id", "b"}},
         "decision must be one of: allow, allow_session, always_allow, deny"},
        {{{"request_id", "zz"}, {"decision", "always_allow"}}, "Pending approval zz not found"},
    };
    for (const auto& c : cases) {
        const Json result = call_tool("respond_pending_approval", c.arguments);
        EXPECT_TRUE(is_error(result)) << c.arguments;
        EXPECT_EQ(result_text(result), c.text);
    }
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(listed(Json::object()).size(), 3u);
    const Json allowed =
        call_tool("respond_pending_approval",
                  {{"request_id", "b"}, {"id", "c"}, {"decision", "allow_session"}});
    EXPECT_EQ(result_text(allowed), "Resolved pending approval 'Run b' with allow_session.");
}

} // namespace
} // namespace tarn::mcp::tools
