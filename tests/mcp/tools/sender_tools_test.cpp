/*
 * Checks how the custom sender groups are replaced as a whole, what the interface is told of it
 * and when a replacement is refused. set_sender_groups takes the full new list, get_sender_groups
 * reads back the stored form, and the harness collects the events sent. A refusal is judged by
 * three things together: the answer's text, the groups still stored and an unchanged number of
 * events.
 */
#include <gtest/gtest.h>

#include <functional>

#include "mcp/mcp_fixture.hpp"

namespace tarn::mcp::tools {
namespace {

class SenderGroupTools : public mcp::testing::McpToolTest {
protected:
    Json groups() { return Json::parse(result_text(call_tool("get_sender_groups"))); }
};

TEST_F(SenderGroupTools, ReplacesTheGroupsAndTellsTheInterfaceWhatWasSent) {
    // sender_ids and sender_identities are both accepted for the same list. Three groups go in,
    // but ANYONE means the built-in group whatever its case, so the answer counts 2 custom ones.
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
    // The event carries the values as sent: spaces, capitals and the repeated sender remain. Only
    // the field name is unified and builtin added.
    EXPECT_EQ(
        payload_groups[0].dump(),
        R"({"builtin":false,"id":" Team-B ","name":"Zeta","sender_identities":["telegram:1:2"," telegram:1:2 "]})");

    const std::string listed = result_text(call_tool("get_sender_groups"));
    const Json stored = Json::parse(listed);
    ASSERT_EQ(stored.size(), 3u);
    // The stored form is normalized: ids are trimmed and lowercased, so Team-B becomes team-b, and
    // the two spellings of one sender merge. The built-in group comes first and keeps its own
    // name, not the Everybody that was sent.
    EXPECT_EQ(stored[0].dump(),
              R"({"id":"anyone","name":"Anyone","sender_identities":[],"builtin":true})");
    EXPECT_EQ(stored[1].at("id"), "team-a");
    EXPECT_EQ(stored[2].at("id"), "team-b");
    EXPECT_EQ(stored[2].at("sender_identities"), Json({"telegram:1:2"}));
    EXPECT_TRUE(listed.starts_with("[\n  {\n    \"id\": \"anyone\",\n    \"name\": \"Anyone\","));
}

TEST_F(SenderGroupTools, AnEmptyListLeavesOnlyTheBuiltInGroup) {
    // A group needs no more than an id. The second call replaces x instead of adding to it, and
    // the built-in group remains although it was not sent.
    ASSERT_FALSE(is_error(call_tool("set_sender_groups", {{"groups", {{{"id", "x"}}}}})));
    EXPECT_EQ(result_text(call_tool("set_sender_groups", {{"groups", Json::array()}})),
              "Sender groups updated. 0 custom group(s) available.");
    EXPECT_EQ(groups().size(), 1u);
    EXPECT_EQ(events().back().at("payload"), (Json{{"groups", Json::array()}}));
}

TEST_F(SenderGroupTools, MalformedGroupsChangeNothing) {
    // One valid group is set first, so that the final counts can show a loss: the 2 groups are
    // anyone and kept, and the 1 event belongs to this call.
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

// Ops is listed by an agent's saved binding, a saved route or an agent running now; Spare by
// nothing.
TEST_F(SenderGroupTools, AGroupInUseIsNeverReplacedAway) {
    const Json both = {{{"id", "ops"}, {"sender_ids", {"telegram:c1:7"}}}, {{"id", "spare"}}};
    const Json spare_only = Json::array({{{"id", "spare"}}});
    // Each lambda puts ops into use in a different way. An ASSERT inside a lambda leaves only that
    // lambda, so the loop below carries on after a failed set-up.
    const std::function<void()> uses[] = {
        [&] {
            exec(R"(
                INSERT INTO sender_groups (id, name) VALUES ('ops', 'Ops');
                INSERT INTO bots (id, name) VALUES ('a1', 'Scout');
                INSERT INTO bot_bindings (id, bot_id, channel_id, platform, external_chat_id)
                    VALUES ('b1', 'a1', 'c1', 'telegram', 'tg:1');
                INSERT INTO bot_binding_sender_groups (binding_id, sender_group_id)
                    VALUES ('b1', 'ops');
            )");
        },
        [&] {
            exec(R"(
                INSERT INTO sender_groups (id, name) VALUES ('ops', 'Ops');
                INSERT INTO channels (id, name, platform) VALUES ('c1', 'Team Bot', 'telegram');
                INSERT INTO channel_presets (id, name, channel_id, platform, address)
                    VALUES ('p1', 'Team', 'c1', 'telegram', 'tg:1');
                INSERT INTO channel_preset_sender_groups (preset_id, sender_group_id)
                    VALUES ('p1', 'ops');
            )");
        },
        [&] {
            // This agent is made through commands, not rows. OPS with its spaces and capitals must
            // count as ops, and channel c1 has no row now because the loop has emptied that table.
            const auto created = harness().call("create_bot", {{"params", Json::object()}});
            ASSERT_TRUE(created.ok) << created.value;
            const auto bound =
                harness().call("bind_bot_channel", {{"botId", created.value.at("id")},
                                                    {"channelId", "c1"},
                                                    {"platform", "telegram"},
                                                    {"chatId", "tg:1"},
                                                    {"senderGroupIds", {" OPS "}}});
            ASSERT_TRUE(bound.ok) << bound.value;
        },
    };
    for (std::size_t use = 0; use < std::size(uses); ++use) {
        SCOPED_TRACE(use);
        // Link rows are deleted before the rows they point at.
        exec(R"(
            DELETE FROM bot_binding_sender_groups; DELETE FROM bot_bindings; DELETE FROM bots;
            DELETE FROM channel_preset_sender_groups; DELETE FROM channel_presets;
            DELETE FROM channels; DELETE FROM sender_groups;
        )");
        // Agents still listed once the rows are gone are deleted through the tool, so none from an
        // earlier round can hold ops.
        for (const Json& bot : Json::parse(result_text(call_tool("list_bots")))) {
            ASSERT_FALSE(is_error(call_tool("delete_bot", {{"bot_id", bot.at("id")}})));
        }
        ASSERT_FALSE(is_error(call_tool("set_sender_groups", {{"groups", both}})));
        uses[use]();
        // Taken after the set-up call, which sends an event of its own; the refusals must leave
        // this number as it is.
        const std::size_t told = payloads("mcp-server:set-sender-groups").size();

        // Both lists leave ops out. Afterwards all three groups are still there, so a refused list
        // does not take effect in part.
        for (const Json& asked : {Json::array(), spare_only}) {
            const Json result = call_tool("set_sender_groups", {{"groups", asked}});
            EXPECT_TRUE(is_error(result)) << asked;
            EXPECT_EQ(result_text(result),
                      "Sender group \"ops\" is in use. Remove from agents first.");
        }
        EXPECT_EQ(groups().size(), 3u);
        EXPECT_EQ(groups()[1].at("sender_identities"), Json({"telegram:c1:7"}));
        EXPECT_EQ(payloads("mcp-server:set-sender-groups").size(), told)
            << "the interface is not told of a refused replacement";

        // Being in use blocks only removal: a list that still has ops is accepted, and spare goes.
        EXPECT_EQ(result_text(call_tool("set_sender_groups", {{"groups", Json::array({both[0]})}})),
                  "Sender groups updated. 1 custom group(s) available.");
    }
}

} // namespace
} // namespace tarn::mcp::tools
