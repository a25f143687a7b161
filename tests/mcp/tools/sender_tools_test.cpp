#include <gtest/gtest.h>

#include "mcp/mcp_fixture.hpp"

namespace tarn::mcp::tools {
namespace {

class SenderGroupTools : public mcp::testing::McpToolTest {
protected:
    Json groups() { return Json::parse(result_text(call_tool("get_sender_groups"))); }
};

TEST_F(SenderGroupTools, ReplacesTheGroupsAndTellsTheInterfaceWhatWasSent) {
    const Json sent = Json::array(
        {{{"id", " Team-B "}, {"name", "Zeta"}, {"sender_ids", {"telegram:1:2", " telegram:1:2 "}}},
         {{"id", "team-a"}, {"name", "Alpha"}, {"sender_identities", {"discord:c:9"}}},
         {{"id", "ANYONE"}, {"name", "Everybody"}}});
    const Json result = call_tool("set_sender_groups", {{"groups", sent}});
    EXPECT_FALSE(is_error(result));
    EXPECT_EQ(result_text(result), "Sender groups updated. 2 custom group(s) available.");

    const auto seen = events();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].at("event"), "mcp-server:set-sender-groups");
    const Json& payload_groups = seen[0].at("payload").at("groups");
    ASSERT_EQ(payload_groups.size(), 3u);
    EXPECT_EQ(
        payload_groups[0].dump(),
        R"({"builtin":false,"id":" Team-B ","name":"Zeta","sender_identities":["telegram:1:2"," telegram:1:2 "]})");

    const std::string listed = result_text(call_tool("get_sender_groups"));
    const Json stored = Json::parse(listed);
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0].dump(),
              R"({"id":"anyone","name":"Anyone","sender_identities":[],"builtin":true})");
    EXPECT_EQ(stored[1].at("id"), "team-a");
    EXPECT_EQ(stored[2].at("id"), "team-b");
    EXPECT_EQ(stored[2].at("sender_identities"), Json({"telegram:1:2"}));
    EXPECT_TRUE(listed.starts_with("[\n  {\n    \"id\": \"anyone\",\n    \"name\": \"Anyone\","));
}

TEST_F(SenderGroupTools, AnEmptyListLeavesOnlyTheBuiltInGroup) {
    ASSERT_FALSE(is_error(call_tool("set_sender_groups", {{"groups", {{{"id", "x"}}}}})));
    EXPECT_EQ(result_text(call_tool("set_sender_groups", {{"groups", Json::array()}})),
              "Sender groups updated. 0 custom group(s) available.");
    EXPECT_EQ(groups().size(), 1u);
    EXPECT_EQ(events().back().at("payload"), (Json{{"groups", Json::array()}}));
}

TEST_F(SenderGroupTools, MalformedGroupsChangeNothing) {
    ASSERT_FALSE(is_error(call_tool("set_sender_groups", {{"groups", {{{"id", "kept"}}}}})));
    struct Case {
        Json arguments;
        std::string text;
    };
    const Case cases[] = {
        {Json::object(), "groups is required and must be a list of sender groups"},
        {{{"groups", "x"}}, "groups is required and must be a list of sender groups"},
        {Json::array(), "groups is required and must be a list of sender groups"},
        {{{"groups", {{{"name", "no id"}}}}}, "Invalid sender groups: missing field `id`"},
        {{{"groups", {{{"id", 5}}}}},
         "Invalid sender groups: invalid type: integer `5`, expected a string"},
    };
    for (const auto& c : cases) {
        const Json result = call_tool("set_sender_groups", c.arguments);
        EXPECT_TRUE(is_error(result)) << c.arguments;
        EXPECT_EQ(result_text(result), c.text);
    }
    EXPECT_EQ(groups().size(), 2u);
    EXPECT_EQ(events().size(), 1u);
}

} // namespace
} // namespace tarn::mcp::tools
