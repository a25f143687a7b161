/*
 * Builds the replies a fake model gives in chat tests and reads back what the application stored
 * of the tool calls. Text replies and tool steps are values that a test queues on the provider,
 * where each one answers a request. open_tool_conversation() queues such a list behind a greeting,
 * sends the first message and lifts the approval prompts, so it has to run before the turns that
 * use the steps.
 */
#include "scripted_tool_turns.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace tarn::e2e {

using testing::ScriptedReply;
using testing::ScriptedToolCall;

ScriptedReply text_reply(std::string text) {
    ScriptedReply reply;
    reply.text_deltas = {std::move(text)};
    return reply;
}

ScriptedReply streamed_reply(std::vector<std::string> pieces) {
    ScriptedReply reply;
    reply.text_deltas = std::move(pieces);
    return reply;
}

// The arguments travel as JSON text, as a model would send them, here in a single piece.
ScriptedToolCall tool_call(std::string id, std::string name, const Json& input) {
    return ScriptedToolCall{
        .id = std::move(id), .name = std::move(name), .argument_pieces = {input.dump()}};
}

ScriptedReply tool_step(std::vector<ScriptedToolCall> calls) {
    ScriptedReply reply;
    reply.tool_calls = std::move(calls);
    return reply;
}

ScriptedReply load_file_tools() {
    return tool_step({tool_call("call_load", "search_tools",
                                {{"query", "read write edit file"}, {"limit", 10}})});
}

// The search result is plain text, so each tool is looked for as a list line, such as "- read_file
// (built-in)".
void expect_file_tools_loaded(const Json& call) {
    EXPECT_EQ(call["name"], "search_tools") << call;
    const std::string result = call["result"].get<std::string>();
    for (const char* name : {"read_file", "write_file", "edit_file"}) {
        EXPECT_NE(result.find(fmt::format("- {} (built-in)", name)), std::string::npos) << result;
    }
}

// Sorted by descending sequence, row 0 is the newest answer. The query spans all conversations, so
// it suits tests that keep to one. With no assistant message, at(0) throws.
Json last_tool_calls(testing::ChatSession& chat) {
    const Json rows =
        chat.sql("SELECT tool_calls FROM messages WHERE role = 'assistant' ORDER BY sequence DESC");
    return Json::parse(rows.at(0)["tool_calls"].get<std::string>());
}

std::filesystem::path open_tool_conversation(testing::ChatSession& chat,
                                             testing::FakeModelProvider& provider,
                                             std::vector<ScriptedReply> steps) {
    // The greeting takes the first request, so steps[0] answers the first message the test sends
    // itself.
    steps.insert(steps.begin(), text_reply("Ready."));
    provider.set_replies("fake-chat", std::move(steps));
    chat.send_and_wait_for_answer("Hello", "Ready.");
    const Json rows = chat.sql("SELECT id, workspace_path FROM conversations");
    // The rule below is tied to a conversation id, which exists only after the first turn. A
    // single row makes sure that it is the right one.
    EXPECT_EQ(rows.size(), 1U) << rows;
    chat.execute(
        fmt::format("INSERT INTO permission_rules (id, owner_type, owner_id, rule_key, action) "
                    "VALUES ('rule-all', 'conversation', '{}', '__all_tool_requests__', 'allow')",
                    rows.at(0)["id"].get<std::string>()));
    return rows.at(0)["workspace_path"].get<std::string>();
}

} // namespace tarn::e2e
