#include <unistd.h>

#include <filesystem>

#include "chat_app_test.hpp"
#include "support/process.hpp"

namespace tarn::e2e {
namespace {

using testing::ScriptedReply;
using testing::ScriptedToolCall;

const std::filesystem::path kClientDir =
    std::filesystem::path(TARN_SOURCE_DIR) / "tests" / "mcp" / "sdk_client";

class McpApproval : public ChatAppTest {};

// A tool of the chat waits for approval; an outside MCP client (the official SDK) lists it
// through the local MCP server, allows it, and the chat goes on.
TEST_F(McpApproval, AnOutsideClientAnswersAnApprovalWaitingInTheChat) {
    ScriptedReply step;
    step.tool_calls = {ScriptedToolCall{
        .id = "call_todo_1",
        .name = "todo_write",
        .argument_pieces = {R"({"todos":[{"content":"Ship it","status":"pending"}]})"}}};
    ScriptedReply done;
    done.text_deltas = {"Planned."};
    provider().set_replies("fake-chat", {step, done});
    chat().send("Plan the release");
    chat().wait_for_approval();

    const auto info = invoke("mcp_get_local_server_info");
    ASSERT_TRUE(info.ok) << info.value;
    ASSERT_EQ(info.value.at("running"), true) << info.value;
    auto client = testing::ChildProcess::spawn({
        .argv = {"node", (kClientDir / "approve.mjs").string(), info.value.at("url"),
                 info.value.at("authorization_header"), "allow"},
        .environment = testing::current_environment(),
        .log_file = std::nullopt,
        .captured_output = STDOUT_FILENO,
    });
    ASSERT_TRUE(client) << client.error();
    const auto line = client->read_line(std::chrono::seconds(60));
    ASSERT_TRUE(line) << line.error();
    const Json report = Json::parse(*line);
    ASSERT_EQ(report.at("pending").size(), 1u) << report;
    const Json& pending = report.at("pending").at(0);
    EXPECT_EQ(pending.at("source"), "conversation");
    EXPECT_EQ(pending.at("toolName"), "todo_write");
    EXPECT_EQ(report.at("answer").at("content").at(0).at("text"),
              fmt::format("Resolved pending approval '{}' with allow.",
                          pending.at("title").get<std::string>()));

    // The allowed tool ran: its task list is shown, and the turn went on to its answer.
    chat().wait_for("document.querySelector('.task-list')?.textContent.includes('Ship it')");
    chat().wait_for_idle();
    EXPECT_EQ(evaluate("return document.querySelector('.tool-approval');"), Json());
    EXPECT_EQ(chat().sql("SELECT content FROM messages WHERE role = 'assistant' ORDER BY sequence "
                         "DESC LIMIT 1")[0]["content"],
              "Planned.");
}

} // namespace
} // namespace tarn::e2e
