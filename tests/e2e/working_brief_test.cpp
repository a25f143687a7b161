// A conversation's working brief in the window: the reconciler writes it in the background from
// the turns, the chat's Memory drawer shows it, and the next turn's request carries it.
#include <string>
#include <vector>

#include <fmt/format.h>

#include "chat_app_test.hpp"
#include "scripted_tool_turns.hpp"

namespace tarn::e2e {
namespace {

// The adjacent literals join into one JSON object: a summary, one current fact and one open task,
// each of which is looked for later in the drawer and in the request.
constexpr const char* kBrief =
    R"({"summary": "Launch planning for the new release.",)"
    R"( "facts": [{"key": "Region", "value": "eu-west", "status": "current"}],)"
    R"( "open_tasks": [{"title": "Write the release notes", "status": "open"}]})";

class WorkingBrief : public ChatAppTest {
protected:
    // Picks out the recorded requests sent to one model, in the order they came. The marker has no
    // space after the colon, so it matches compact JSON only.
    std::vector<std::string> bodies_of(std::string_view model) {
        std::vector<std::string> bodies;
        const std::string marker = fmt::format(R"("model":"{}")", model);
        for (const auto& request : provider().requests()) {
            if (request.body.find(marker) != std::string::npos) {
                bodies.push_back(request.body);
            }
        }
        return bodies;
    }
};

TEST_F(WorkingBrief, AFewTurnsLeaveABriefTheUserSeesAndTheNextRequestCarries) {
    // The brief arrives in three pieces inside a Markdown code fence, so the reconciler has to
    // join the stream and take the JSON out of the fence before it can read it.
    provider().set_reply("fake-memory", streamed_reply({"```json\n", kBrief, "\n```"}));
    provider().set_replies("fake-chat", {streamed_reply({"Noted."}), streamed_reply({"Will do."}),
                                         streamed_reply({"Friday works."})});

    // The turns are named by their replies, which are scripted in this same order.
    turn("Plan the launch of the new release", "Noted.");
    turn("Remember this: the release ships to eu-west first", "Will do.");

    chat().click_in(".working-brief", "Memory");
    // The brief is written in the background after the turns, so the drawer is waited on until the
    // summary appears. The later checks can then read at once.
    chat().wait_for("document.querySelector('.working-brief__summary')?.textContent === "
                    "'Launch planning for the new release.'");
    EXPECT_EQ(evaluate("return document.querySelector('.working-brief [aria-label=Facts] li')"
                       ".innerText;"),
              "Region: eu-west (current)");
    EXPECT_EQ(evaluate("return document.querySelector('.working-brief [aria-label=\"Open Tasks\"] "
                       "li').innerText;"),
              "Write the release notes (open)");

    const auto reconciles = bodies_of("fake-memory");
    // Two turns led to one reconcile, and its request already holds the second message.
    ASSERT_EQ(reconciles.size(), 1U);
    EXPECT_NE(reconciles[0].find("Reconcile the working brief using the current brief and recent "
                                 "conversation updates."),
              std::string::npos);
    EXPECT_NE(reconciles[0].find("Remember this: the release ships to eu-west first"),
              std::string::npos);

    turn("Which day should it ship?", "Friday works.");
    const auto turns = chat_request_bodies();
    ASSERT_EQ(turns.size(), 3U);
    // The second turn's request went out before a brief existed, so it has no such section.
    EXPECT_EQ(turns[1].find("## Working Brief"), std::string::npos);
    // The body is JSON text, where a line break is the two characters `\n`. The raw strings keep
    // the backslash so that they match it.
    EXPECT_NE(turns[2].find(R"(## Working Brief\nLaunch planning for the new release.\n\n)"
                            R"(Facts:\n- Region: eu-west (current)\n\nOpen Tasks:\n)"
                            R"(- Write the release notes (open))"),
              std::string::npos)
        << turns[2];

    const Json briefs = chat().sql(
        "SELECT dirty, dirty_reason_json, last_reconciled_message_sequence FROM working_briefs");
    ASSERT_EQ(briefs.size(), 1U) << briefs;
    // The two turns before the reconcile made four messages, two from the user and two answers, so
    // it stands at 4.
    EXPECT_EQ(briefs[0]["last_reconciled_message_sequence"], 4);
    // The third turn came after that reconcile, which leaves the brief marked as behind the
    // conversation.
    EXPECT_EQ(briefs[0]["dirty"], 1);
}

} // namespace
} // namespace tarn::e2e
