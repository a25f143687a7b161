/*
 * Checks which provider answers when a cheaper model is assigned to titles, summaries and side
 * questions. The fixture runs `cheap_` beside the chat's own fake provider and assigns its model
 * by clicking through the settings page. The tests then read the stored `model_assignments` JSON
 * and sort the request bodies each fake recorded by a phrase from the prompt. Two further tests
 * take the assigned provider away, once behind the page's back and once through settings, and
 * expect the chat's model to step in.
 */
#include <string>
#include <string_view>
#include <vector>

#include "chat_app_test.hpp"
#include "support/eventually.hpp"

namespace tarn::e2e {
namespace {

using testing::FakeModelProvider;
using testing::ScriptedReply;

// Both phrases are searched for in the raw JSON body, so they must match the program's prompt text
// exactly and hold nothing that JSON would escape, such as a quote or a line break.
constexpr std::string_view kTitlePrompt = "You generate very short conversation titles.";
constexpr std::string_view kSummaryPrompt = "You compress older coding-session context";

ScriptedReply text_reply(std::string text) {
    ScriptedReply reply;
    reply.text_deltas = {std::move(text)};
    return reply;
}

// The bodies of a provider's chat requests that hold `marker`.
std::vector<std::string> bodies_with(const FakeModelProvider& provider, std::string_view marker) {
    std::vector<std::string> bodies;
    for (const auto& request : provider.requests()) {
        // The path check keeps other requests, such as one for the model list, out of the count.
        // An empty `marker` is found in every body, so it selects all chat requests.
        if (request.target.ends_with("/chat/completions") &&
            request.body.find(marker) != std::string::npos) {
            bodies.push_back(request.body);
        }
    }
    return bodies;
}

bool asks_for(const std::string& body, std::string_view model) {
    // This is a text match on compact JSON, with no space after the colon. The closing quote is
    // part of the match, so "cheap-mini" does not match a body that asks for "cheap-mini-2".
    return body.find(fmt::format(R"("model":"{}")", model)) != std::string::npos;
}

// A second, cheap provider beside the chat's, and the Model Assignments page to assign it.
class ModelAssignments : public ChatAppTest {
protected:
    void SetUp() override {
        ChatAppTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function alone, so it has
        // to be checked here before the chat is used.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        cheap_.set_model_list({"cheap-mini"});
        cheap_.set_reply("cheap-mini", text_reply("Cheap answer"));
        // The row goes straight into the database, so the running page learns of it through the
        // reload below. The sort order of 1 matters to the removal test, which picks the second
        // provider row.
        chat().execute(
            fmt::format("INSERT INTO providers (id, name, type, base_url, sort_order, hidden) "
                        "VALUES ('cheap-provider', 'Cheap models', 'openai', '{}/v1', 1, 0)",
                        cheap_.base_url()));
        ASSERT_NO_FATAL_FAILURE(reload());
        chat().wait_for_main_screen();
    }

    void open_settings() {
        chat().click_in(".main-header", "Settings");
        chat().wait_for("document.querySelector('section[aria-label=\"Model Assignments\"] "
                        "[data-assignment]') !== null");
    }

    // Opens the assignment's picker and chooses the cheap model, as a user does.
    void assign_cheap_model(std::string_view assignment) {
        const std::string row = fmt::format("[data-assignment=\"{}\"]", assignment);
        // The awaited expression also does the click: while the picker is missing it yields false,
        // and once the picker exists it is clicked and the wait ends. The doubled braces are fmt
        // escapes, and to_json_text turns the selector into a quoted JavaScript string.
        chat().wait_for(fmt::format("(() => {{ const picker = document.querySelector({});"
                                    " picker?.click(); return picker != null; }})()",
                                    to_json_text(Json(row + " .model-assignment__picker"))));
        chat().click_in(row + " .model-picker-groups", "cheap-mini");
        // Waiting for the label means the choice has taken hold on the page before a caller opens
        // the next picker.
        chat().wait_for(picker_reads(assignment, "cheap-mini"));
    }

    // Builds a JavaScript condition for wait_for and evaluates nothing itself. A missing picker
    // gives undefined, which equals no string, so the wait simply goes on.
    static std::string picker_reads(std::string_view assignment, std::string_view text) {
        return fmt::format("document.querySelector('[data-assignment=\"{}\"] "
                           ".model-assignment__picker')?.innerText === {}",
                           assignment, to_json_text(Json(text)));
    }

    void back_to_chat() {
        chat().click_in(".settings-view", "← Back to chat");
        chat().wait_for("document.querySelector('.composer textarea') !== null");
    }

    // GoogleTest builds a new fixture for each test, so the requests recorded here come from one
    // test alone.
    FakeModelProvider cheap_;
};

TEST_F(ModelAssignments, TheCheapModelNamesSummarisesAndAnswersAsidesWhileTheChatModelAnswers) {
    open_settings();
    assign_cheap_model("conversation_title");
    assign_cheap_model("context_summary");
    assign_cheap_model("side_reply");
    // Two of the three assignments are read back here; the side reply's is proved later by where
    // its request lands.
    const Json stored = chat().sql(
        "SELECT json_extract(value, '$.conversation_title.providerId') AS title_provider,"
        " json_extract(value, '$.conversation_title.model') AS title_model,"
        " json_extract(value, '$.context_summary.model') AS summary_model"
        " FROM settings WHERE key = 'model_assignments'");
    ASSERT_EQ(stored.size(), 1U);
    EXPECT_EQ(stored[0]["title_provider"], "cheap-provider");
    EXPECT_EQ(stored[0]["title_model"], "cheap-mini");
    EXPECT_EQ(stored[0]["summary_model"], "cheap-mini");
    back_to_chat();

    // The cheap model has one scripted reply at a time, so it is replaced before each kind of
    // request. The title must be on screen before the next replacement, or the title could take
    // the summary's text.
    cheap_.set_reply("cheap-mini", text_reply("Parser repair"));
    for (const auto& [prompt, answer] :
         std::vector<std::pair<std::string, std::string>>{{"Fix the parser", "Parser fixed."},
                                                          {"Now the tests", "Tests pass."},
                                                          {"Thanks", "Welcome."}}) {
        // Each turn has its own answer text, so the wait below cannot be met by a message from an
        // earlier turn.
        provider().set_reply("fake-chat", text_reply(answer));
        chat().send(prompt);
        chat().wait_for(fmt::format("[...document.querySelectorAll('.message--assistant')]"
                                    ".some((m) => m.textContent.includes({}))",
                                    to_json_text(Json(answer))));
        chat().wait_for_idle();
    }
    // The title request may arrive after the answer is shown, so this polls instead of looking
    // once.
    ASSERT_TRUE(testing::eventually([&] { return !bodies_with(cheap_, kTitlePrompt).empty(); }))
        << "the cheap model was never asked for a title";
    chat().wait_for("document.body.innerText.includes('Parser repair')");
    EXPECT_EQ(chat().sql("SELECT title FROM conversations")[0]["title"], "Parser repair");

    cheap_.set_reply("cheap-mini", text_reply("- Fixed the parser."));
    chat().send("/compact");
    chat().wait_for("document.querySelector('.command-reply[data-command=compact]"
                    "[data-streaming=false]')?.innerText.includes('Context summary saved')"
                    " === true");
    chat().wait_for_idle();

    // Set after the compact command has finished, so that the summary request cannot pick up this
    // reply.
    cheap_.set_reply("cheap-mini", text_reply("Aside from the cheap model."));
    chat().send("/btw What changed?");
    chat().wait_for("document.querySelector('.command-reply[data-command=btw]"
                    "[data-streaming=false]')?.innerText.includes('Aside from the cheap model.')"
                    " === true");

    // Collected after all turns and commands, so a count of one also shows that the later turns
    // asked for no second title.
    const auto cheap_titles = bodies_with(cheap_, kTitlePrompt);
    const auto cheap_summaries = bodies_with(cheap_, kSummaryPrompt);
    ASSERT_EQ(cheap_titles.size(), 1U);
    EXPECT_TRUE(asks_for(cheap_titles[0], "cheap-mini"));
    // The title request carries the first user message.
    EXPECT_NE(cheap_titles[0].find("User: Fix the parser"), std::string::npos);
    ASSERT_EQ(cheap_summaries.size(), 1U);
    EXPECT_TRUE(asks_for(cheap_summaries[0], "cheap-mini"));
    EXPECT_TRUE(bodies_with(provider(), kTitlePrompt).empty())
        << "the chat's provider was asked for the title";
    EXPECT_TRUE(bodies_with(provider(), kSummaryPrompt).empty())
        << "the chat's provider was asked for the summary";
    // Three prompts make three requests; the compact and side-question commands must add none
    // here.
    EXPECT_EQ(chat_request_bodies().size(), 3U) << "the chat model answers every turn";
    const auto cheap_asides = bodies_with(cheap_, "## BTW Mode");
    ASSERT_EQ(cheap_asides.size(), 1U);
    EXPECT_NE(cheap_asides[0].find("What changed?"), std::string::npos);
    EXPECT_TRUE(bodies_with(provider(), "## BTW Mode").empty())
        << "the chat's provider was asked the side question";
    // The empty marker counts every chat request: one title, one summary and one aside make 3, so
    // a stray fourth would show up.
    EXPECT_EQ(bodies_with(cheap_, "").size(), 3U)
        << "the cheap model sees only the title, summary and side requests";
}

TEST_F(ModelAssignments, AnAssignedModelWhoseProviderWasRemovedFallsBackWithANotice) {
    open_settings();
    assign_cheap_model("conversation_title");
    back_to_chat();

    // The provider goes away without the providers screen (as another device's sync removes it).
    chat().execute("DELETE FROM providers WHERE id = 'cheap-provider'");
    ASSERT_NO_FATAL_FAILURE(reload());
    chat().wait_for_main_screen();

    // One text serves as both answer and title, since both requests are expected to reach the same
    // model.
    provider().set_reply("fake-chat", text_reply("Release notes"));
    chat().send_and_wait_for_answer("Draft the release notes", "Release notes");
    ASSERT_TRUE(testing::eventually([&] { return !bodies_with(provider(), kTitlePrompt).empty(); }))
        << "no title request reached the chat's provider";
    const auto titles = bodies_with(provider(), kTitlePrompt);
    ASSERT_EQ(titles.size(), 1U);
    EXPECT_TRUE(asks_for(titles[0], "fake-chat")) << "the title falls back to the chat's model";
    // The fake server still runs although its row is gone, so an empty list means it was not
    // asked.
    EXPECT_TRUE(bodies_with(cheap_, kTitlePrompt).empty());

    open_settings();
    chat().wait_for(
        "document.querySelector('[data-assignment=\"conversation_title\"] "
        ".model-assignment__notice')?.innerText === 'Assigned provider is unavailable'");
    chat().wait_for(picker_reads("conversation_title", "Use the active chat model"));
    const Json stored = chat().sql("SELECT json_extract(value, '$.conversation_title') AS title"
                                   " FROM settings WHERE key = 'model_assignments'");
    ASSERT_EQ(stored.size(), 1U);
    // The settings row itself must remain. json_extract gives NULL both for a missing key and for
    // a JSON null, so either form of clearing passes.
    EXPECT_EQ(stored[0]["title"], nullptr) << "the assignment to the removed provider is pruned";
}

TEST_F(ModelAssignments, RemovingTheAssignedProviderInSettingsShowsTheNoticeOnItsAssignment) {
    open_settings();
    assign_cheap_model("side_reply");
    // Relies on the cheap provider being listed second, after the chat's own. This click brings up
    // the confirmation, and the next one confirms the removal.
    chat().click_in(".provider-list .provider-row:nth-child(2)", "Remove");
    chat().click_in(".provider-row-confirm", "Remove provider");

    // Waiting for the notice first lets the removal finish before the database is read below.
    chat().wait_for(
        "document.querySelector('[data-assignment=\"side_reply\"] "
        ".model-assignment__notice')?.innerText === 'Assigned provider is unavailable'");
    chat().wait_for(picker_reads("side_reply", "Use the active chat model"));
    // The chat's own provider is the one left.
    EXPECT_EQ(chat().sql("SELECT COUNT(*) AS n FROM providers")[0]["n"], 1);
    EXPECT_EQ(chat().sql("SELECT json_extract(value, '$.side_reply') AS side FROM settings"
                         " WHERE key = 'model_assignments'")[0]["side"],
              nullptr);
    EXPECT_EQ(evaluate("return document.querySelectorAll('.model-assignment__notice').length;"), 1)
        << "only the cleared assignment carries the notice";
}

} // namespace
} // namespace tarn::e2e
