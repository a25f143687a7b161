/*
 * Drives two model replies that break a stream bound, then one plain reply, through a single chat.
 * Each scripted reply is queued on the fake provider before its prompt is sent, and the result is
 * checked first in the page and then in the messages table. The turns share one conversation, so
 * the index of each assistant message depends on the turns before it.
 */
#include <string>

#include "chat_app_test.hpp"
#include "support/repeated_text.hpp"

namespace tarn::e2e {
namespace {

using testing::repeated;
using testing::ScriptedReply;
using testing::ScriptedToolCall;

// Puts the whole text into a single delta, so a large text arrives as one large piece instead of
// many small ones.
ScriptedReply text_reply(std::string text) {
    ScriptedReply reply;
    reply.text_deltas = {std::move(text)};
    reply.usage = testing::ScriptedUsage{.input_tokens = 10, .output_tokens = 2};
    return reply;
}

using StreamBounds = ChatAppTest;

// A model stream past the page's bounds fails its turn with the bound's message; the window goes
// on showing the chat and the next prompt is answered.
TEST_F(StreamBounds, AnOversizedOrTooDeepStreamFailsItsTurnAndTheChatGoesOn) {
    // Each level adds five opening characters and one closing brace, so the arguments come to
    // 600,001 bytes. That is well below 8 MiB, which leaves nesting as the only bound this reply
    // breaks.
    constexpr std::size_t kDepth = 100'000;
    ScriptedReply deep_call;
    deep_call.tool_calls = {ScriptedToolCall{
        .id = "call_deep",
        .name = "read_file",
        .argument_pieces = {repeated("{\"a\":", kDepth), "1" + std::string(kDepth, '}')}}};
    const struct {
        ScriptedReply reply;
        const char* prompt;
        const char* error;
    } turns[] = {
        {deep_call, "Read the file",
         "The model's tool call arguments are nested deeper than 128 levels."},
        {text_reply(std::string(9u << 20, 'x')), "Say a lot",
         "The provider's stream sent an event larger than 8 MiB."},
    };
    // Failed turns add an assistant message too: the two failures take indexes 0 and 1, and the
    // plain answer below is looked up at index 2.
    std::size_t answers = 0;
    for (const auto& [reply, prompt, error] : turns) {
        SCOPED_TRACE(prompt);
        provider().set_reply("fake-chat", reply);
        chat().send(prompt);
        ++answers;
        // The error goes in as JSON text, which is also a valid script string; the apostrophe in
        // "The model's" would end a single-quoted one.
        chat().wait_for(fmt::format(
            "document.querySelectorAll('.message--assistant')[{}]?.textContent.includes({})",
            answers - 1, to_json_text(Json(error))));
        chat().wait_for_idle();
        // The highest sequence is the message of the turn that just ended, so an earlier error
        // cannot satisfy the check.
        const Json rows = chat().sql(
            "SELECT content FROM messages WHERE role = 'assistant' ORDER BY sequence DESC LIMIT 1");
        ASSERT_EQ(rows.size(), 1U);
        EXPECT_EQ(rows[0]["content"], fmt::format("**Error:** {}", error));
    }

    provider().set_reply("fake-chat", text_reply("Still here."));
    chat().send("Are you there?");
    chat().wait_for("document.querySelectorAll('.message--assistant')[2]?.textContent"
                    ".includes('Still here.')");
    chat().wait_for_idle();
    EXPECT_EQ(chat().sql("SELECT COUNT(*) AS n FROM messages WHERE role = 'assistant'")[0]["n"], 3);
}

} // namespace
} // namespace tarn::e2e
