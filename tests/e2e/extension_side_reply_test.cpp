// An extension asking a side question from its command: the side reply streams to its worker and
// settles with the tokens the provider reported, the same the window records for the side reply.
#include <string>

#include <fmt/format.h>

#include "chat_app_test.hpp"
#include "installed_extension.hpp"

namespace tarn::e2e {
namespace {

// Installs an extension whose command passes its argument on as a side question, then checks one
// exchange in three places: the notice in the window, the request the provider received and the
// usage row in the database. The script assigns event.text instead of appending it, because each
// text_delta carries all the text so far.
constexpr const char* kMain = R"JS(
export function activate(vesk) {
  return {
    async run(command, input) {
      if (command !== 'aside') return null;
      let streamed = '';
      const result = await vesk.models.streamSideReply({ question: input.args }, (event) => {
        if (event.type === 'text_delta') streamed = event.text;
      });
      return { message: 'Side: ' + streamed + ' (' + result.usage.inputTokens + ' in, ' + result.usage.outputTokens + ' out)' };
    },
  };
}
)JS";

class ExtensionSideReply : public ChatAppTest {};

TEST_F(ExtensionSideReply, TheResultCarriesTheUsageTheSideReplyRecorded) {
    Json manifest =
        test_manifest("com.example.aside", "Aside", "Asks side questions.",
                      Json::array({"commands.provide", "models.infer", "context.read"}));
    manifest["contributes"] = Json::parse(R"JSON({
      "commands": [{"id": "aside", "command": "aside", "label": "Ask aside", "argumentHint": "<question>"}]
    })JSON");
    store_installed_extension(chat(), manifest, {{"main.js", kMain}});
    reload();
    chat().wait_for_main_screen();
    // Part of the name is enough to list the command; waiting for it keeps the send below from
    // running before the extension has started.
    chat().type("/asi");
    chat().wait_for(
        "document.querySelector('.slash-browser')?.innerText.includes('/aside') === true");

    // Scripted before the send, so the answer and its token counts are ready when the request
    // arrives.
    testing::ScriptedReply reply;
    reply.text_deltas = {"Stripe, ", "as agreed."};
    reply.usage = testing::ScriptedUsage{.input_tokens = 40, .output_tokens = 12};
    provider().set_reply("fake-chat", reply);
    chat().send("/aside Which payment provider?");
    // The pieces "Stripe, " and "as agreed." must arrive joined, followed by the counts 40 and 12
    // from the settled result.
    chat().wait_for("document.querySelector('.chat-error')?.innerText.includes("
                    "'Side: Stripe, as agreed. (40 in, 12 out)') === true");

    const auto bodies = chat_request_bodies();
    ASSERT_EQ(bodies.size(), 1U);
    EXPECT_NE(bodies[0].find("## BTW Mode"), std::string::npos) << bodies[0];
    const auto rows = chat().sql(
        "SELECT input_tokens, output_tokens FROM model_usage_events WHERE task = 'side_reply'");
    // Stops the test here if no row was recorded, since rows[0] is read next.
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0]["input_tokens"], 40);
    EXPECT_EQ(rows[0]["output_tokens"], 12);
}

} // namespace
} // namespace tarn::e2e
