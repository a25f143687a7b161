// A working brief saved into a memory pack from the chat's Memory drawer, the pack mounted on a
// second conversation from the Memory Bank, and that conversation's next request carrying it.
#include <string>

#include <fmt/format.h>

#include "chat_app_test.hpp"
#include "scripted_tool_turns.hpp"

namespace tarn::e2e {
namespace {

// One answer that serves both memory tasks: a working brief and a pack revision.
constexpr const char* kMemory =
    R"({"summary": "Launch planning for the new release.",)"
    R"( "durable_summary": "The lighthouse release ships to eu-west first.",)"
    R"( "facts": [{"key": "Region", "value": "eu-west", "status": "current"}]})";

class SavedMemory : public ChatAppTest {
protected:
    // Takes the id from the sidebar entry marked as the current page. With no such entry it
    // answers an empty string, not null, so the conversion to std::string holds and callers can
    // test for empty.
    std::string open_conversation() {
        return evaluate("return document.querySelector('[aria-current=page]')?.dataset"
                        ".conversationId ?? '';")
            .get<std::string>();
    }
};

// A message that cannot be kept says why, and its button is there to try again.
TEST_F(SavedMemory, AMessageThatCouldNotBeKeptSaysWhyAndCanBeTriedAgain) {
    provider().set_reply("fake-chat", streamed_reply({"Noted."}));
    turn("Plan the launch of the new release", "Noted.");
    // The stored message went meanwhile, as when another window deleted the chat's history.
    chat().execute("DELETE FROM messages WHERE role = 'user'");
    // The page still shows the message whose row has just been deleted, so the click asks the
    // backend to keep something it can no longer find.
    evaluate("document.querySelector('.message--user .message__keep').click()");
    chat().wait_for("document.querySelector('.message--user [role=alert]')?.textContent === "
                    "'Failed to keep message in memory. Message not found.'");
    // Both conditions count: a pressed button would claim that the message was kept, and a
    // disabled one could not be clicked again.
    EXPECT_EQ(evaluate("const button = document.querySelector('.message--user .message__keep');"
                       "return button.getAttribute('aria-pressed') === 'false' && !button.disabled;"),
              true)
        << "the button offers another try";
}

// Follows one fact from the memory model's brief into a pack, from the pack to a second
// conversation, and from there into the body of a chat request. The second conversation is asked
// once before the mount and once after it, so the mount is what makes the difference.
TEST_F(SavedMemory, ABriefSavedToAPackReachesTheNextRequestOfTheConversationItIsMountedOn) {
    // The JSON comes inside a code fence and in three streamed pieces, so it has to be joined and
    // unwrapped before it can be parsed. Memory tasks use a model name of their own and therefore
    // take none of the chat replies queued next.
    provider().set_reply("fake-memory", streamed_reply({"```json\n", kMemory, "\n```"}));
    // One reply per turn, in order: two for the first conversation, then one before and one after
    // the mount in the second. An extra turn would shift the later answers.
    provider().set_replies("fake-chat",
                           {streamed_reply({"Noted."}), streamed_reply({"Will do."}),
                            streamed_reply({"Hello."}), streamed_reply({"eu-west first."})});
    // The helpers have to be in the page before window.__forms is used further down.
    evaluate(kFormHelpers);

    turn("Plan the launch of the new release", "Noted.");
    turn("Remember this: the release ships to eu-west first", "Will do.");
    const std::string first = open_conversation();
    ASSERT_FALSE(first.empty());

    chat().click_in(".working-brief", "Memory");
    chat().click_in(".working-brief__save", "Save to Memory");
    chat().wait_for("document.querySelector('.working-brief__save [role=status]')?.textContent"
                    ".startsWith('Memory pack updated: ') === true");
    // Joining on current_revision_id gives one row per pack, with the reason of its current
    // revision, however many revisions it has.
    const Json packs = chat().sql("SELECT p.id, p.title, r.revision_reason FROM memory_packs p "
                                  "JOIN memory_pack_revisions r ON r.id = p.current_revision_id");
    ASSERT_EQ(packs.size(), 1U) << packs;
    EXPECT_EQ(packs[0]["revision_reason"], "save-to-memory");
    const std::string pack = packs[0]["id"].get<std::string>();
    const std::string title = packs[0]["title"].get<std::string>();

    chat().click_in(".chat-sidebar", "New chat");
    // Waits for an id that is both present and different from the first. Reading it right after
    // the click could still give the old conversation, or none while the view changes. The doubled
    // braces are fmt escapes for single ones.
    chat().wait_for(fmt::format("(() => {{ const open = document.querySelector('[aria-current="
                                "page]')?.dataset.conversationId;"
                                " return open !== undefined && open !== '{}'; }})()",
                                first));
    turn("Hello there, this is a second chat", "Hello.");
    const std::string second = open_conversation();
    ASSERT_NE(second, first);

    click(".main-header", "Memory");
    const std::string row = fmt::format("[data-pack=\"{}\"]", pack);
    click(row, "Mounts");
    // The choice itself is the awaited condition, so it is tried again until the form can select
    // the second conversation.
    chat().wait_for(fmt::format("window.__forms.choose('mount-owner', '{}')", second));
    click(row, "Mount");
    chat().wait_for(
        fmt::format("document.querySelector('[data-owner=\"conversation:{}\"]') !== null", second));
    // The save mounted the pack on the first conversation; the Memory Bank added the second.
    EXPECT_EQ(
        chat().sql(fmt::format("SELECT owner_id FROM memory_mounts WHERE pack_id = '{}' AND "
                               "owner_type = 'conversation' ORDER BY created_at",
                               pack)),
        Json::parse(fmt::format(R"([{{"owner_id":"{}"}},{{"owner_id":"{}"}}])", first, second)));

    // The same header button leads back to the chat. The next turn must go to the second
    // conversation, so its entry has to be current before anything is sent.
    click(".main-header", "Memory");
    chat().wait_for(fmt::format("document.querySelector('[aria-current=page]')?.dataset"
                                ".conversationId === '{}'",
                                second));
    turn("Where does it ship first?", "eu-west first.");

    const auto bodies = chat_request_bodies();
    ASSERT_EQ(bodies.size(), 4U);
    // In this raw string \n stays a backslash and an n, which is how a line break appears in the
    // JSON text of a request body.
    const std::string carried =
        fmt::format(R"(## Attached Memory Packs\n{}\nSummary: The lighthouse release ships to )"
                    R"(eu-west first.\nFacts:\n- Region: eu-west)",
                    title);
    // Bodies count from 0 in the order of the turns: index 2 is the second conversation's
    // greeting, sent before the mount, and index 3 is its question after it.
    EXPECT_EQ(bodies[2].find("lighthouse"), std::string::npos) << bodies[2];
    EXPECT_NE(bodies[3].find(carried), std::string::npos) << bodies[3];
}

} // namespace
} // namespace tarn::e2e
