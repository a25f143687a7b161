/*
 * Runs the tools that read saved conversations, messages, sessions and shortcuts against known
 * database rows and checks the text they return. The fixture's constructor writes the rows with
 * SQL, call_tool sends a request, and small helpers turn the answer into JSON, a list of ids or an
 * error check. googletest builds a new fixture for each test, so the rows are seeded before each
 * body runs. Expected orders and counts follow from those rows, so changing one row can affect
 * several tests.
 */
#include <gtest/gtest.h>

#include "mcp/mcp_fixture.hpp"
#include "mcp/tools/results.hpp"

namespace tarn::mcp::tools {
namespace {

class SavedDataTools : public mcp::testing::McpToolTest {
protected:
    SavedDataTools() {
        // Several rows hold an edge case: s2 has a blank state, s3 an activity that is not a list,
        // s4 a state that cannot be parsed, and c3 has no session but a message whose tool_calls
        // is not JSON. Messages and shortcuts go in out of order, so a list that merely followed
        // insertion would fail.
        exec(R"(
            INSERT INTO bots (id, name) VALUES ('b1', 'Agent');
            INSERT INTO sessions (id, kind, bot_id, scope_key, state_json, created_at, updated_at,
                                  last_used_at)
              VALUES ('s1', 'chat', NULL, 'k', '{"activity":[1,2,3,{"b":1,"a":2}],"x":true}',
                      't0', 't1', 't2'),
                     ('s2', 'bot', 'b1', NULL, '   ', 't0', 't1', 't2'),
                     ('s3', 'chat', NULL, NULL, '{"activity":{"not":"a list"}}', 't', 't', 't'),
                     ('s4', 'chat', NULL, NULL, '{broken', 't', 't', 't');
            INSERT INTO conversations (id, title, bot_id, session_id, created_at, updated_at)
              VALUES ('c1', 'First', NULL, 's1', 'a', '2024-01-01'),
                     ('c2', 'Second', 'b1', 's2', 'a', '2024-03-01'),
                     ('c3', 'Third', NULL, NULL, 'a', '2024-02-01');
            INSERT INTO messages (id, conversation_id, role, content, tool_calls, metadata,
                                  sequence, created_at)
              VALUES ('m3', 'c1', 'assistant', 'three', '[{"id":"t"}]', NULL, 3, 'x'),
                     ('m1', 'c1', 'user', 'one', NULL, '{"z":1,"a":2}', 1, 'x'),
                     ('m2', 'c1', 'tool', 'two', '  ', NULL, 2, 'x'),
                     ('m5', 'c1', 'user', 'five', NULL, NULL, 5, 'x'),
                     ('m4', 'c1', 'user', 'four', NULL, NULL, 4, 'x'),
                     ('bad', 'c3', 'user', 'x', 'not json', NULL, 1, 'x');
            INSERT INTO shortcuts (id, scope_type, bot_id, name, description, prompt_template,
                                   input_hint)
              VALUES ('g2', 'global', NULL, 'beta', 'd', 'p', NULL),
                     ('g1', 'global', NULL, 'Alpha', 'd', 'p', ''),
                     ('k1', 'bot', 'b1', 'gamma', 'd', 'p', 'hint');
        )");
    }

    // A helper that returns a value cannot use ASSERT, so a tool error is recorded and parsing
    // still goes on. An error text that is not JSON then makes parse throw, which googletest
    // reports as a failure.
    Json json_of(const Json& result) {
        EXPECT_FALSE(is_error(result)) << result;
        return Json::parse(result_text(result));
    }

    std::vector<std::string> ids(const Json& list) {
        std::vector<std::string> found;
        for (const auto& item : list) {
            found.push_back(item.at("id"));
        }
        return found;
    }

    void expect_error(const std::string& tool, const Json& arguments, std::string_view text) {
        const Json result = call_tool(tool, arguments);
        EXPECT_TRUE(is_error(result)) << tool << " " << arguments;
        EXPECT_EQ(result_text(result), text) << tool << " " << arguments;
    }
};

// Newest means the latest updated_at: c2 (March), c3 (February), c1 (January). All three share one
// created_at, so that column could not give this order.
TEST_F(SavedDataTools, ListsConversationsNewestFirstWithLimitsAndFilter) {
    EXPECT_EQ(ids(json_of(call_tool("list_conversations"))),
              (std::vector<std::string>{"c2", "c3", "c1"}));
    EXPECT_EQ(ids(json_of(call_tool("list_conversations", {{"limit", 1}}))),
              (std::vector<std::string>{"c2"}));
    EXPECT_TRUE(json_of(call_tool("list_conversations", {{"limit", 0}})).empty());
    // A negative, fractional or text limit is ignored and not refused, and 1000 exceeds the rows
    // there are, so all three conversations return. Were the text 1 read as a number, the size
    // would be 1.
    for (const Json& no_limit : {Json(-5), Json(2.5), Json("1"), Json(1000)}) {
        EXPECT_EQ(json_of(call_tool("list_conversations", {{"limit", no_limit}})).size(), 3u);
    }
    EXPECT_EQ(ids(json_of(call_tool("list_conversations", {{"bot_id", " b1 "}}))),
              (std::vector<std::string>{"c2"}));
    // Arguments that form an array and not an object count as none, so the list is unfiltered.
    EXPECT_EQ(json_of(call_tool("list_conversations", Json::array({1}))).size(), 3u);

    const std::string text = result_text(call_tool("list_conversations", {{"limit", 1}}));
    EXPECT_EQ(text, R"([
  {
    "bot_id": "b1",
    "created_at": "a",
    "id": "c2",
    "model": null,
    "provider_id": null,
    "session_id": "s2",
    "system_prompt": null,
    "title": "Second",
    "updated_at": "2024-03-01",
    "workspace_path": null
  }
])");
}

// SQLite gives a backslash no special meaning, so it is stored as a character of the title. The
// cast blob ends the title with byte FF, which cannot occur in valid UTF-8, and the letter A. The
// row's updated_at is later than that of the seeded rows, so limit 1 returns this row alone.
TEST_F(SavedDataTools, ListedValuesAreWrittenAsTheJsonLibraryWritesThem) {
    // Escapes, multibyte and ill-formed UTF-8, empty texts.
    exec(R"(
        INSERT INTO conversations (id, title, model, system_prompt, created_at, updated_at)
          VALUES ('odd', 'q"b\' || char(10) || char(9) || char(1) || char(127) || 'é😀' ||
                         CAST(X'FF41' AS TEXT), NULL, '', '', '2025-01-01');
    )");
    Json expected = Json::object();
    expected["bot_id"] = nullptr;
    expected["created_at"] = "";
    expected["id"] = "odd";
    expected["model"] = nullptr;
    expected["provider_id"] = nullptr;
    expected["session_id"] = nullptr;
    expected["system_prompt"] = "";
    // The literal is split because a hex escape takes in every hex digit that follows it: joined,
    // the A would become part of the escape.
    expected["title"] = "q\"b\\\n\t\x01\x7f\u00e9\U0001F600\xff"
                        "A";
    expected["workspace_path"] = nullptr;
    expected["updated_at"] = "2025-01-01";
    const std::string text = result_text(call_tool("list_conversations", {{"limit", 1}}));
    // sorted_keys is needed because workspace_path was added before updated_at. The replace
    // handler writes the ill-formed byte as U+FFFD, where the library's default handler would
    // throw.
    EXPECT_EQ(
        text,
        sorted_keys(Json::array({expected})).dump(2, ' ', false, Json::error_handler_t::replace));
    EXPECT_EQ(result_text(call_tool("list_conversations", {{"bot_id", "nobody"}})), "[]");
}

// The rows went in as 3, 1, 2, 5, 4, so the order m1 to m5 comes from sequence. A limit keeps the
// end of the conversation but still in ascending order: 2 of 5 gives m4, m5.
TEST_F(SavedDataTools, ReadsMessagesInSequenceKeepingTheLastOnes) {
    const Json all = json_of(call_tool("read_conversation_messages", {{"conversation_id", "c1"}}));
    EXPECT_EQ(ids(all), (std::vector<std::string>{"m1", "m2", "m3", "m4", "m5"}));
    EXPECT_EQ(all.at(0).at("metadata"), (Json{{"a", 2}, {"z", 1}}));
    // m2 holds only spaces in tool_calls, which reads as null and not as a parse error.
    EXPECT_EQ(all.at(1).at("tool_calls"), nullptr);
    EXPECT_EQ(all.at(2).at("tool_calls"), Json::parse(R"([{"id":"t"}])"));
    EXPECT_EQ(all.at(2).at("sequence"), 3);
    const Json last = json_of(
        call_tool("read_conversation_messages", {{"conversation_id", " c1 "}, {"limit", 2}}));
    EXPECT_EQ(ids(last), (std::vector<std::string>{"m4", "m5"}));
    // Parsed columns come out with sorted keys.
    const std::string text = result_text(
        call_tool("read_conversation_messages", {{"conversation_id", "c1"}, {"limit", 5}}));
    EXPECT_NE(text.find("\"metadata\": {\n      \"a\": 2,\n      \"z\": 1\n    }"),
              std::string::npos)
        << text;

    expect_error("read_conversation_messages", Json::object(), "conversation_id is required");
    expect_error("read_conversation_messages", {{"conversation_id", "   "}},
                 "conversation_id is required");
    // One unparsable column fails the whole call instead of dropping that message. Only the start
    // is compared because the parser's own message follows.
    const Json broken = call_tool("read_conversation_messages", {{"conversation_id", "c3"}});
    EXPECT_TRUE(is_error(broken));
    EXPECT_TRUE(result_text(broken).starts_with("Failed to parse tool_calls JSON: "));
}

TEST_F(SavedDataTools, ReadsSessionStateBySessionOrConversation) {
    // With both ids given, session_id wins: c2 belongs to s2, yet s1 is returned. The state_json
    // column comes back parsed, under the name state.
    const Json state = json_of(
        call_tool("get_session_state", {{"session_id", " s1 "}, {"conversation_id", "c2"}}));
    EXPECT_EQ(state, Json::parse(R"({"archived_at":null,"bot_id":null,"created_at":"t0","id":"s1",
        "kind":"chat","last_used_at":"t2","scope_key":"k",
        "state":{"activity":[1,2,3,{"a":2,"b":1}],"x":true},"status":"active","updated_at":"t1"})"));
    const Json by_conversation =
        json_of(call_tool("get_session_state", {{"conversation_id", "c2"}}));
    EXPECT_EQ(by_conversation.at("id"), "s2");
    EXPECT_EQ(by_conversation.at("bot_id"), "b1");
    EXPECT_EQ(by_conversation.at("state"), nullptr);

    expect_error("get_session_state", Json::object(), "session_id or conversation_id is required");
    expect_error("get_session_state", {{"session_id", " "}, {"conversation_id", 4}},
                 "session_id or conversation_id is required");
    // c3 exists without a session and nope does not exist at all, yet both get the same message.
    // The id quoted in it is the trimmed one.
    expect_error("get_session_state", {{"conversation_id", " c3 "}},
                 "Conversation c3 does not have a session");
    expect_error("get_session_state", {{"conversation_id", "nope"}},
                 "Conversation nope does not have a session");
    expect_error("get_session_state", {{"session_id", "missing"}}, "Session missing not found");
    const Json broken = call_tool("get_session_state", {{"session_id", "s4"}});
    EXPECT_TRUE(result_text(broken).starts_with("Failed to parse state_json JSON: "));
}

// The limit counts from the end: of 1, 2, 3 and the object, limit 2 leaves 3 and the object. An
// activity that is not a list (s3) or a blank state (s2) gives an empty list, while an unknown
// session is an error.
TEST_F(SavedDataTools, ListsSessionActivityFromTheEnd) {
    EXPECT_EQ(json_of(call_tool("list_session_activity", {{"session_id", "s1"}})),
              Json::parse(R"([1,2,3,{"a":2,"b":1}])"));
    EXPECT_EQ(
        json_of(call_tool("list_session_activity", {{"conversation_id", "c1"}, {"limit", 2}})),
        Json::parse(R"([3,{"a":2,"b":1}])"));
    EXPECT_EQ(json_of(call_tool("list_session_activity", {{"session_id", "s3"}})), Json::array());
    EXPECT_EQ(json_of(call_tool("list_session_activity", {{"session_id", "s2"}})), Json::array());
    expect_error("list_session_activity", {{"session_id", "zz"}}, "Session zz not found");
}

TEST_F(SavedDataTools, ListsShortcutsByScope) {
    struct Case {
        Json arguments;
        std::vector<std::string> ids;
    };
    // Scope is matched by case: Global narrows nothing and k1 stays, while global removes it. A
    // bot_id keeps the global shortcuts and adds that bot's own, so other yields just g1 and g2.
    // Scope bot leaves the global ones out.
    const Case cases[] = {
        {Json::object(), {"g1", "g2", "k1"}},
        {{{"scope", "Global"}}, {"g1", "g2", "k1"}},
        {{{"scope", "all"}, {"bot_id", "other"}}, {"g1", "g2"}},
        {{{"bot_id", "b1"}}, {"g1", "g2", "k1"}},
        {{{"scope", "global"}, {"bot_id", "b1"}}, {"g1", "g2"}},
        {{{"scope", "bot"}}, {"k1"}},
        {{{"scope", "bot"}, {"bot_id", "nobody"}}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ids(json_of(call_tool("list_shortcuts", c.arguments))), c.ids) << c.arguments;
    }
    const Json listed = json_of(call_tool("list_shortcuts"));
    // The insert names neither timestamp, so both are copied from the answer and the rest of the
    // record is compared exactly. The empty input_hint of g1 stays an empty string, while the NULL
    // of g2 becomes null.
    EXPECT_EQ(listed.at(0),
              Json::parse(R"({"bot_id":null,"created_at":)" + listed.at(0).at("created_at").dump() +
                          R"(,"description":"d","id":"g1","input_hint":"","name":"Alpha",)"
                          R"("prompt_template":"p","scope_type":"global","updated_at":)" +
                          listed.at(0).at("updated_at").dump() + "}"));
    EXPECT_EQ(listed.at(1).at("input_hint"), nullptr);
    EXPECT_EQ(listed.at(2).at("bot_id"), "b1");
}

TEST_F(SavedDataTools, ADatabaseErrorIsAToolError) {
    // With the table gone the query itself fails, and the database's message must reach the caller
    // as a tool result behind a fixed prefix.
    exec("DROP TABLE shortcuts;");
    const Json result = call_tool("list_shortcuts");
    EXPECT_TRUE(is_error(result));
    EXPECT_EQ(result_text(result), "Failed to load shortcuts: no such table: shortcuts");
}

} // namespace
} // namespace tarn::mcp::tools
