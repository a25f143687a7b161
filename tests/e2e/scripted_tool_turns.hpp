#pragma once

#include <string>
#include <vector>

#include "fakes/fake_model_provider.hpp"
#include "platform/json/json.hpp"
#include "support/chat_session.hpp"

// Model replies that call tools, for chats against the fake provider.
namespace tarn::e2e {

testing::ScriptedReply text_reply(std::string text);
testing::ScriptedToolCall tool_call(std::string id, std::string name, const Json& input);
testing::ScriptedReply tool_step(std::vector<testing::ScriptedToolCall> calls);

// The file tools are not among the core tools: a model loads them through search_tools first.
testing::ScriptedReply load_file_tools();
void expect_file_tools_loaded(const Json& call);

// The tool calls stored with the chat's last answer.
Json last_tool_calls(testing::ChatSession& chat);

// Lets every tool request of the conversation through without asking.
void allow_every_tool(testing::ChatSession& chat, const std::string& conversation_id);

} // namespace tarn::e2e
