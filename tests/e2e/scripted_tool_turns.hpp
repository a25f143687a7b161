#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "fakes/fake_model_provider.hpp"
#include "platform/json/json.hpp"
#include "support/chat_session.hpp"

// Model replies that call tools, for chats against the fake provider.
namespace tarn::e2e {

testing::ScriptedReply text_reply(std::string text);
// A text reply the model streams in these pieces.
testing::ScriptedReply streamed_reply(std::vector<std::string> pieces);
testing::ScriptedToolCall tool_call(std::string id, std::string name, const Json& input);
testing::ScriptedReply tool_step(std::vector<testing::ScriptedToolCall> calls);

// The file tools are not among the core tools: a model loads them through search_tools first.
testing::ScriptedReply load_file_tools();
void expect_file_tools_loaded(const Json& call);

// The tool calls stored with the chat's last answer.
Json last_tool_calls(testing::ChatSession& chat);

// Opens the chat's conversation with a first turn the model answers "Ready." and lets every
// tool request of it through without asking; the model then answers `steps`, one per request.
// Answers the conversation's managed workspace.
std::filesystem::path open_tool_conversation(testing::ChatSession& chat,
                                             testing::FakeModelProvider& provider,
                                             std::vector<testing::ScriptedReply> steps);

} // namespace tarn::e2e
