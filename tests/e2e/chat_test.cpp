/*
 * Runs whole conversations through the program's page against a scripted model provider and checks
 * each outcome in up to three places: what the page shows, what the database stores and what the
 * provider was sent. Scripted replies steer the timing: a reply that stalls, drops its connection
 * or asks for a tool holds a turn at a known point while the test queues, steers, interrupts,
 * stops or deletes. The fixture's methods set up such turns and check their usual endings. Tests
 * wait for the page before they read the database, since the rows follow the turn, and they reload
 * the page after changing stored rows that it has already read. Restarts separate what is stored
 * from what only lives in the page.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ranges>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "chat_app_test.hpp"
#include "fakes/http_server.hpp"
#include "support/scoped_env.hpp"

namespace tarn::e2e {
namespace {

using testing::ScriptedReply;
using testing::ScriptedToolCall;

// This is the exact join of the three pieces that the first test streams, and the stored message
// is compared with it, so a change to one needs the same change in the other.
const std::string kRenderedAnswer =
    "# Release notes\n\nThe loader:\n\n```python\nprint('hi')\n```\n\n"
    "Energy: $$E = mc^2$$\n\n```mermaid\ngraph TD\n  A-->B\n```\n";

// Each piece is sent as an event of its own, after one event that carries only the role. A limit
// of 2 events therefore lets the role and the first piece through and holds back the rest. The
// token numbers are the ones the status test expects to see.
ScriptedReply text_reply(std::vector<std::string> pieces) {
    ScriptedReply reply;
    reply.text_deltas = std::move(pieces);
    reply.usage = testing::ScriptedUsage{.input_tokens = 40, .output_tokens = 12};
    return reply;
}

// A step that asks for todo_write; the window asks the user before it runs.
ScriptedReply todo_step() {
    // The arguments are cut in the middle of the list: neither piece is valid JSON alone, so the
    // program has to join them before it can read the two tasks.
    ScriptedReply reply;
    reply.tool_calls = {ScriptedToolCall{
        .id = "call_todo_1",
        .name = "todo_write",
        .argument_pieces = {R"({"todos":[{"content":"Write the tests","status":"in_progress"},)",
                            R"({"content":"Ship it","status":"pending"}]})"}}};
    return reply;
}

// The WebDriver key code of Escape, U+E00C, in UTF-8.
constexpr std::string_view kEscape = "\xEE\x80\x8C";

// The methods work on the chat that is open in the page. Several of them count messages or
// attachments from zero, so they expect a chat in which nothing has been sent or dropped before.
class ChatFlow : public ChatAppTest {
protected:
    // "/status" after one answered turn, as the chat shows it.
    std::string status_after_a_turn() {
        provider().set_reply("fake-chat", text_reply({"Hello."}));
        chat().send_and_wait_for_answer("Hi", "Hello.");
        chat().send("/status");
        // Once the answer's text is formatted, not only while it shows as plain text.
        chat().wait_for("document.querySelector('.command-reply[data-command=status] .markdown p')"
                        "?.innerText.includes('Quick actions: ') === true");
        // innerText follows the rendered line breaks, while textContent would run paragraphs and
        // list items together. The tests split this text into lines, so the difference matters.
        return evaluate("return document.querySelector('.command-reply[data-command=status] "
                        ".markdown').innerText;")
            .get<std::string>();
    }

    // Empty lines are kept, so "a\n\nb" gives three entries with an empty one in the middle. The
    // status test relies on neighbouring entries being neighbouring lines.
    static std::vector<std::string> lines_of(const std::string& text) {
        std::vector<std::string> lines;
        for (auto line : std::views::split(text, '\n'))
            lines.emplace_back(std::string_view(line));
        return lines;
    }

    // Sends `prompt` to a model that stalls after "Working on" and answers `next` afterwards.
    void start_a_stalled_turn(const std::string& prompt, const std::string& next) {
        // The second piece, " it", never arrives. A test that finds "Working on it" would know
        // that the reply had moved past the stall.
        ScriptedReply stalled = text_reply({"Working on", " it"});
        stalled.stall_after_events = 2; // the role chunk, then the first text
        // The second reply goes to whichever request comes next, be it an interrupting prompt, a
        // side question or another chat's prompt. That is why callers word `next` for the request
        // they expect.
        provider().set_replies("fake-chat", {stalled, text_reply({next})});
        chat().send(prompt);
        // Returning only once the text shows guarantees that the turn is open and has something to
        // keep, so a following stop or interrupt cuts an answer already under way.
        chat().wait_for(
            "document.querySelector('.message--assistant')?.textContent.includes('Working on')");
    }

    // Drops files into the composer; each of `files` is {name, type, base64}.
    void drop_into_composer(const Json& files) {
        // atob gives a string with one character per byte, which is turned into real bytes so that
        // images survive unchanged. The event bubbles and can be cancelled, as a drop by the user
        // would, so the page's own handler receives it.
        evaluate(R"(
            const files = new DataTransfer();
            for (const { name, type, base64 } of arguments[0]) {
                const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
                files.items.add(new File([bytes], name, { type }));
            }
            document.querySelector('form.composer').dispatchEvent(
                new DragEvent('drop', { dataTransfer: files, bubbles: true, cancelable: true }));
            return null;)",
                 Json::array({files}));
        // The count is compared with the number of files dropped now, so the composer must have
        // held no attachments before.
        chat().wait_for(fmt::format(
            "document.querySelectorAll('.composer__attachments li').length === {}", files.size()));
    }

    // After an interrupt: the cut turn is stored cancelled, then `prompt` and its answer `next`.
    void expect_interrupted_then(const std::string& prompt, const std::string& next) {
        // The first condition can come true while the next answer is still to come, so the second
        // answer and the idle state are awaited as well before the rows are read.
        chat().wait_for(
            "document.querySelector('.message--assistant[data-cancelled=true]') !== null");
        chat().wait_for("document.querySelectorAll('.message--assistant').length === 2");
        chat().wait_for_idle();
        const Json rows = chat().sql("SELECT role, content, json_extract(metadata, '$.cancelled') "
                                     "AS cancelled FROM messages ORDER BY sequence");
        // The four rows are the first prompt, the cut answer, the new prompt and its answer.
        // Ending the test on another count keeps the indexes below valid.
        ASSERT_EQ(rows.size(), 4U) << rows;
        // The cut answer keeps exactly the text that had arrived, without an error note and
        // without the held-back " it".
        EXPECT_EQ(rows[1]["content"], "Working on");
        EXPECT_EQ(rows[1]["cancelled"], 1);
        EXPECT_EQ(rows[2]["content"], prompt);
        EXPECT_EQ(rows[3]["content"], next);
    }
};

TEST_F(ChatFlow, ATypedPromptStreamsAnAnswerThatIsStoredAndShownRendered) {
    // The first cut falls inside the word "python" of the opening fence, so the page sees an
    // unknown language for a moment and must still end up with a highlighted Python block.
    provider().set_reply(
        "fake-chat",
        text_reply({"# Release notes\n\nThe loader:\n\n```py", "thon\nprint('hi')\n",
                    "```\n\nEnergy: $$E = mc^2$$\n\n```mermaid\ngraph TD\n  A-->B\n```\n"}));
    chat().send("Write the release notes");

    chat().wait_for(
        "document.querySelector('.message--assistant h1')?.textContent === 'Release notes'");
    // Highlighting, formulas and diagrams are each drawn after the text appears, so each one is
    // awaited by the element its library leaves behind.
    chat().wait_for("document.querySelector('.message--assistant .code-block[data-language=python] "
                    "[data-highlighted] .shiki') !== null");
    chat().wait_for("document.querySelector('.message--assistant .katex') !== null");
    chat().wait_for("document.querySelector('.message--assistant .mermaid-diagram svg') !== null");
    chat().wait_for_idle();

    const Json rows = chat().sql("SELECT role, content FROM messages ORDER BY sequence");
    ASSERT_EQ(rows.size(), 2U) << rows;
    EXPECT_EQ(rows[0]["role"], "user");
    EXPECT_EQ(rows[0]["content"], "Write the release notes");
    EXPECT_EQ(rows[1]["role"], "assistant");
    // The store keeps the Markdown as the model sent it, not the rendered form, with the three
    // pieces joined without gaps.
    EXPECT_EQ(rows[1]["content"], kRenderedAnswer);
    // Highlighting splits the code into many elements; their joined text must still be the code
    // itself. The trim drops the line break at the end of the block.
    EXPECT_EQ(evaluate("return document.querySelector('.code-block[data-language=python] code')"
                       ".textContent.trim();"),
              "print('hi')");
}

// A prompt-injected model hides the conversation in an image address: nothing is fetched until
// the user asks for the image.
TEST_F(ChatFlow, AnAnswersImageFromAnotherComputerLoadsOnlyWhenTheUserAsksForIt) {
    testing::LoopbackHttpServer server;
    // The server answers any path, so a request for the wrong address would be recorded and
    // noticed instead of failing quietly.
    server.fallback([](const testing::HttpRequestSeen&, testing::HttpReply& reply) {
        reply.send(200, std::string("\x89PNG\r\n\x1a\n", 8), {{"Content-Type", "image/png"}});
    });
    // The port is part of the host in the button's label, which lets a test tell two servers on
    // the same machine apart.
    const std::string host = fmt::format("127.0.0.1:{}", server.port());
    provider().set_reply("fake-chat",
                         text_reply({fmt::format("Done. ![status](http://{}/x.png?d=secret)", host)}));
    chat().send_and_wait_for_answer("Hi", "Done.");
    const std::string label = "Show image from " + host;
    chat().wait_for(fmt::format("[...document.querySelectorAll('.message--assistant button')]"
                                ".some((button) => button.innerText.trim() === {})",
                                to_json_text(Json(label))));
    // The message after << is built only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(server.requests().empty()) << server.requests().front().target;
    EXPECT_EQ(evaluate("return document.querySelectorAll('.message--assistant img').length;"), 0);

    // Nor may the page load it itself: its policy allows images only from the app.
    evaluate("const image = document.createElement('img'); image.src = arguments[0]; "
             "document.body.append(image); return null;",
             Json::array({fmt::format("http://{}/direct.png", host)}));
    // The page was given an img element with the address /direct.png just before. If the policy
    // let it through, the server would see that request too and the count below would not be one.
    evaluate(kFormHelpers);
    click(".message--assistant", label);
    chat().wait_for("document.querySelector('.message--assistant img')?.getAttribute('alt') === "
                    "'status'");
    // The request reaches the server from another process, so the test looks again every 50 ms, at
    // most 100 times, which gives it five seconds.
    for (int poll = 0; poll < 100 && server.requests().empty(); ++poll) {
        std::this_thread::sleep_for(50ms);
    }
    // Exactly one request proves two things: the click fetched the image once, and the element
    // added by script fetched nothing.
    ASSERT_EQ(server.requests().size(), 1U);
    // The address arrives with its query unchanged, so the user's click loads just what the answer
    // named.
    EXPECT_EQ(server.requests()[0].target, "/x.png?d=secret");
}

// The image's server sends the user's click on to another host (a loopback service here): that
// host is reached only once the user is asked about it and agrees.
TEST_F(ChatFlow, AnImageSentElsewhereIsFetchedFromThereOnlyOnceTheUserAgrees) {
    // This server is declared before `first`, whose handler holds a reference to it, so it is
    // destroyed after that server and the reference stays valid.
    testing::LoopbackHttpServer elsewhere;
    elsewhere.fallback([](const testing::HttpRequestSeen&, testing::HttpReply& reply) {
        reply.send(200, std::string("\x89PNG\r\n\x1a\n", 8), {{"Content-Type", "image/png"}});
    });
    testing::LoopbackHttpServer first;
    // The redirect is answered as soon as the user's click asks for the image, and it names a host
    // that the user has not yet been asked about.
    first.fallback([&](const testing::HttpRequestSeen&, testing::HttpReply& reply) {
        reply.send(302, "", {{"Location", elsewhere.url("/admin?do=it")}});
    });
    // Both servers share the loopback address and differ in the port alone, so the check also
    // shows that another port counts as another host.
    const std::string first_host = fmt::format("127.0.0.1:{}", first.port());
    const std::string elsewhere_host = fmt::format("127.0.0.1:{}", elsewhere.port());
    provider().set_reply("fake-chat",
                         text_reply({fmt::format("Done. ![status](http://{}/x.png)", first_host)}));
    chat().send_and_wait_for_answer("Hi", "Done.");
    evaluate(kFormHelpers);
    click(".message--assistant", "Show image from " + first_host);
    const std::string ask = "Show image from " + elsewhere_host;
    // The second button replaces the image: the first click led to a question, not to a picture.
    chat().wait_for(fmt::format("[...document.querySelectorAll('.message--assistant button')]"
                                ".some((button) => button.innerText.trim() === {})",
                                to_json_text(Json(ask))));
    // The first server has been asked once, and its redirect was read but not followed. Waiting
    // for the new button above makes this moment certain.
    ASSERT_EQ(first.requests().size(), 1U);
    EXPECT_TRUE(elsewhere.requests().empty()) << elsewhere.requests().front().target;
    EXPECT_EQ(evaluate("return document.querySelectorAll('.message--assistant img').length;"), 0);

    click(".message--assistant", ask);
    chat().wait_for("document.querySelector('.message--assistant img')?.getAttribute('alt') === "
                    "'status'");
    // No repeated polling is needed here, because an image on the page means that the server has
    // already answered.
    ASSERT_EQ(elsewhere.requests().size(), 1U);
    EXPECT_EQ(elsewhere.requests()[0].target, "/admin?do=it");
    // The second click goes straight to the new address; the first server is not asked again.
    EXPECT_EQ(first.requests().size(), 1U);
}

TEST_F(ChatFlow, APromptTypedWhileATurnRunsIsQueuedAndRunsAfterIt) {
    // The tool step makes the model ask for approval, and until the test clicks the turn stays
    // open. That gives a fixed window in which the next prompt must be queued.
    provider().set_replies("fake-chat", {todo_step(), text_reply({"Planned."})});
    chat().send("Plan the release");
    chat().wait_for_approval();

    chat().send("And then write the notes");
    chat().wait_for("document.querySelectorAll('[data-queue-item]').length === 1");
    // The queued prompt shows in the page but is not yet a message: it gets its row when its own
    // turn begins.
    EXPECT_EQ(chat().sql("SELECT COUNT(*) AS n FROM messages WHERE role = 'user'")[0]["n"], 1)
        << "the queued prompt waits for the running turn";

    chat().click_in(".tool-approval", "Allow Once");
    // The second user message marks the start of the queued turn. Waiting for idle alone could
    // already be satisfied in the gap between the two turns.
    chat().wait_for("document.querySelectorAll('.message--user').length === 2");
    chat().wait_for_idle();
    chat().wait_for("document.querySelectorAll('[data-queue-item]').length === 0");

    const Json users =
        chat().sql("SELECT content FROM messages WHERE role = 'user' ORDER BY sequence");
    ASSERT_EQ(users.size(), 2U);
    EXPECT_EQ(users[1]["content"], "And then write the notes");
    // The first turn took two model requests, one for the tool and one after it, yet it is stored
    // as one assistant message. With the queued turn that makes two.
    EXPECT_EQ(chat().sql("SELECT COUNT(*) AS n FROM messages WHERE role = 'assistant'")[0]["n"], 2);
}

TEST_F(ChatFlow, SteeringReachesTheRunningTurnAtItsNextStep) {
    // The first request is answered by the tool call and the second follows the tool's result. The
    // second is the next step at which steering can enter the running turn.
    provider().set_replies("fake-chat", {todo_step(), text_reply({"Using metric units."})});
    chat().send("Plan the trip");
    chat().wait_for_approval();

    chat().type_and_click("Use metric units", "Steer");
    // The steering has to be pending before the approval is given; otherwise the second request
    // could leave without it.
    chat().wait_for("document.querySelectorAll('[data-steer-item]').length === 1");
    chat().click_in(".tool-approval", "Allow Once");
    chat().wait_for_idle();

    const auto bodies = chat_request_bodies();
    ASSERT_GE(bodies.size(), 2U);
    // The first request went out before anything was typed, so the text must be missing there and
    // present in the second. Together the two checks show when the steering joined.
    EXPECT_EQ(bodies[0].find("Use metric units"), std::string::npos);
    EXPECT_NE(bodies[1].find("Use metric units"), std::string::npos) << bodies[1];
    // The count tells steering from queueing: a queued prompt would have become a second user row.
    EXPECT_EQ(chat().sql("SELECT COUNT(*) AS n FROM messages WHERE role = 'user'")[0]["n"], 1)
        << "steering is no prompt of its own";
}

TEST_F(ChatFlow, AnInterruptStopsTheRunningTurnAndItsPromptRunsNext) {
    start_a_stalled_turn("Write a long essay", "Switched.");

    // The label decides what happens to the typed text: the same composer could also steer with it
    // or queue it.
    chat().type_and_click("Stop, write a haiku", "Interrupt");

    expect_interrupted_then("Stop, write a haiku", "Switched.");
}

TEST_F(ChatFlow, InterruptWithAnEmptyComposerStopsTheTurnAndItsPendingSteeringRunsNext) {
    // The second reply is meant for the steering text, which becomes a prompt of its own when the
    // turn is cut before its next step.
    start_a_stalled_turn("Plan the trip", "Metric it is.");
    // If the button is missing, the expression gives undefined and not false, so the check below
    // fails for a missing button as well as for an enabled one.
    const std::string interrupt_enabled =
        "(() => { const b = [...document.querySelectorAll('.composer button')]"
        ".find((b) => b.innerText.trim() === 'Interrupt'); return b && !b.disabled; })()";
    EXPECT_EQ(evaluate("return " + interrupt_enabled + ";"), false)
        << "nothing typed and nothing pending: Interrupt cannot act";

    chat().type_and_click("Use metric units", "Steer");
    chat().wait_for("document.querySelectorAll('[data-steer-item]').length === 1");
    // The text box must be empty before the click, so that Interrupt finds no typed prompt and has
    // just the pending steering to go on with.
    chat().wait_for("document.querySelector('.composer textarea').value === ''");
    chat().click_in(".composer", "Interrupt");

    // This is the same outcome as for a typed interrupt, so the steering must be stored as a user
    // message, unlike steering that reaches its turn.
    expect_interrupted_then("Use metric units", "Metric it is.");
}

TEST_F(ChatFlow, TheStreamingAnswerStaysInViewWhenTheQueueAppearsBelowIt) {
    // The long text goes out as one piece, so all eighty lines arrive in one event and the closing
    // words stay behind the stall.
    std::string long_text;
    for (int line = 1; line <= 80; ++line) {
        long_text += fmt::format("Line {} of a long answer.\n\n", line);
    }
    ScriptedReply stalled = text_reply({long_text, "The end."});
    stalled.stall_after_events = 2; // the role chunk, then the long text
    provider().set_reply("fake-chat", stalled);
    chat().send("Write a long essay");
    chat().wait_for("document.querySelector('.message--assistant')?.textContent"
                    ".includes('Line 80 of a long answer.')");
    // The first condition asks for real overflow, because a list that fits without scrolling is at
    // its bottom anyway and would prove nothing.
    const std::string at_bottom =
        "(() => { const list = document.querySelector('.message-list');"
        " return list.scrollHeight > list.clientHeight"
        " && list.scrollHeight - list.scrollTop - list.clientHeight < 2; })()";
    chat().wait_for(at_bottom);

    // The queue panel takes its height from the list. With a content height of 3000, a position of
    // 2400 and 600 visible, the gap is 0; a panel 80 high leaves 520 visible, and the gap grows to
    // 80 unless the list moves along.
    chat().send("And then a summary");
    chat().wait_for("document.querySelector('.queue-panel [data-queue-item]') !== null");
    chat().wait_for(at_bottom);
}

// A chat kept on a virtual model whose extension is gone: the send is refused before any request.
TEST_F(ChatFlow, ASendOnAVirtualModelThatIsNoLongerOfferedIsRefusedWithoutARequest) {
    provider().set_reply("fake-chat", text_reply({"Hello."}));
    chat().send_and_wait_for_answer("Hi", "Hello.");
    // The stored choice is changed directly in the database, which gives the chat a model that
    // nothing offers any more. The refresh below makes the page read it.
    chat().execute("UPDATE conversations SET provider_id = 'vesk.virtual', "
                   "model = 'extension:router:auto'");
    ASSERT_TRUE(session().driver().refresh());
    // The page must still open with the name of the missing model, as the chat keeps its choice
    // until the user picks another.
    chat().wait_for_main_screen("extension:router:auto");

    chat().send("And again");
    chat().wait_for("document.querySelector('.chat-error')?.innerText.includes("
                    "'That model choice is no longer available. Pick a model to continue.')");
    // The one request belongs to the first turn, so the refusal happened before anything went to a
    // provider. The two rows below are that turn's prompt and answer: the refused prompt is not
    // stored.
    EXPECT_EQ(chat_request_bodies().size(), 1U);
    EXPECT_EQ(chat().sql("SELECT id FROM messages").size(), 2U);
}

TEST_F(ChatFlow, ARefusedSendKeepsTheDraftAndItsBannerGoesOnceAModelIsChosen) {
    constexpr std::string_view kDraft = "Write the release notes";
    provider().set_reply("fake-chat", text_reply({"Notes written."}));
    // Settings opens with Ctrl+, and closes with Escape; hiding the only provider leaves no model.
    chat().press(",", true);
    // With its single provider hidden the program has no model left to offer, which is the state
    // the send must refuse.
    chat().click_in(".provider-row", "Hide");
    chat().wait_for("document.querySelector('.provider-row')?.innerText.includes('Show')");
    chat().press("Escape");
    chat().wait_for("document.querySelector('.composer__model')?.textContent === 'Choose a model'");

    chat().send(kDraft);
    chat().wait_for("document.querySelector('.chat-error')?.innerText.includes("
                    "'Choose a provider and model before sending a message.')");
    // The send must not clear the text box for good: after the refusal the whole prompt is there
    // again.
    chat().wait_for(fmt::format("document.querySelector('.composer textarea').value === {}",
                                to_json_text(Json(kDraft))));
    // The refused prompt appears nowhere in the store, so sending it again later cannot make a
    // duplicate.
    EXPECT_TRUE(chat().sql("SELECT id FROM messages").empty());

    // The draft also outlives a visit to the settings.
    chat().click_in(".main-header", "Settings");
    // The same button now reads Show, as the wait above confirmed, and showing the provider makes
    // its model available again.
    chat().click_in(".provider-row", "Show");
    chat().click_in(".settings-view", "← Back to chat");
    // The model's return is what removes the banner; the user has not sent anything in between.
    chat().wait_for("document.querySelector('.composer__model')?.textContent === 'fake-chat'");
    chat().wait_for("document.querySelector('.chat-error') === null");
    EXPECT_EQ(evaluate("return document.querySelector('.composer textarea').value;"), kDraft);

    // The draft goes out as it stands, and this time exactly one prompt and one answer are stored.
    chat().send_and_wait_for_answer(kDraft, "Notes written.");
    const Json rows = chat().sql("SELECT role, content FROM messages ORDER BY sequence");
    ASSERT_EQ(rows.size(), 2U) << rows;
    EXPECT_EQ(rows[0]["content"], kDraft);
    EXPECT_EQ(rows[1]["content"], "Notes written.");

    // Ctrl+N, as the finish screen's tip advertises, opens a new chat.
    chat().press("n", true);
    chat().wait_for("document.querySelector('.message-list__empty') !== null");
    // The new chat already has its own row although nothing was sent in it, so there are two
    // conversations with the first one.
    EXPECT_EQ(chat().sql("SELECT id FROM conversations").size(), 2U);
}

TEST_F(ChatFlow, CtrlNOnAnEmptyNewChatStaysOnIt) {
    // The first chat gets an answer, so it is no longer an empty new chat and the first shortcut
    // has to leave it.
    provider().set_reply("fake-chat", text_reply({"Answered."}));
    chat().send_and_wait_for_answer("First question", "Answered.");
    chat().wait_for_idle();

    // Pressed twice at once, as a held key does, then twice more on the new chat.
    chat().press("n", true);
    // The second press comes without any wait, while the first may still be creating its chat.
    // Both must lead to one new chat.
    chat().press("n", true);
    chat().wait_for("document.querySelector('.chat-sidebar__item[aria-current=page]')?.title === "
                    "'New Conversation'");
    // The id is remembered because the title alone cannot tell whether the later presses stayed on
    // this chat or opened another with the same name.
    const std::string fresh =
        evaluate("return document.querySelector('.chat-sidebar__item[aria-current=page]')"
                 "?.dataset.conversationId ?? null;");
    chat().press("n", true);
    chat().press("n", true);

    // The Set counts different ids instead of rows, so a chat that is listed twice in the sidebar
    // still counts once.
    const std::string new_rows =
        "new Set([...document.querySelectorAll('.chat-sidebar__item[data-conversation-id]')]"
        ".filter((row) => row.title === 'New Conversation')"
        ".map((row) => row.dataset.conversationId)).size";
    chat().wait_for(new_rows + " === 1");
    // One answered chat and one new chat make two, after four presses in all.
    EXPECT_EQ(chat().sql("SELECT id FROM conversations").size(), 2U);
    EXPECT_EQ(evaluate("return document.querySelector('.chat-sidebar__item[aria-current=page]')"
                       "?.dataset.conversationId ?? null;"),
              fresh);
}

TEST_F(ChatFlow, EachChatKeepsItsOwnDraftAcrossSwitchesAndARestart) {
    constexpr std::string_view kDraftA = "Draft for the first chat";
    constexpr std::string_view kDraftB = "Draft for the second chat";
    provider().set_reply("fake-chat", text_reply({"Answered."}));
    chat().send_and_wait_for_answer("First question", "Answered.");
    chat().wait_for_idle();
    const std::string first = chat().sql("SELECT id FROM conversations")[0]["id"];
    // The expected text goes through JSON, which gives it quotes and escapes that are valid in the
    // script. A missing text box compares as undefined and so never matches, not even an empty
    // draft.
    const auto composer_holds = [](std::string_view text) {
        return fmt::format("document.querySelector('.composer textarea')?.value === {}",
                           to_json_text(Json(text)));
    };
    // Types again until the composer holds the text, as it may still be settling.
    const auto type_draft = [&](std::string_view text) {
        // The script types when the box holds something else and then answers false, so only a
        // later look that finds the text already in place ends the wait. Switching chats may still
        // reset the box after the first try.
        chat().wait_for(
            fmt::format("(() => {{ const box = document.querySelector('.composer textarea');"
                        " if (!box) return false;"
                        " if (box.value !== {0}) {{ window.__chat.type({0}); return false; }}"
                        " return true; }})()",
                        to_json_text(Json(text))));
    };
    const auto open_first = [&] {
        // The click and the arrival are separate waits: the item is clicked once it exists, and
        // the chat counts as open when the current item carries its id.
        chat().wait_for(fmt::format(
            "(() => {{ const item = document.querySelector('[data-conversation-id=\"{}\"]');"
            " if (!item) return false; item.click(); return true; }})()",
            first));
        chat().wait_for(fmt::format("document.querySelector('[aria-current=page]')"
                                    "?.dataset.conversationId === '{}'",
                                    first));
    };
    // The key ends in the conversation's id, so each chat has its own stored draft.
    const std::string stored_draft =
        fmt::format("SELECT value FROM settings WHERE key = 'composer_draft.{}'", first);

    type_draft(kDraftA);
    chat().click_in(".chat-sidebar", "New chat");
    // An undefined id means that no chat is marked as open at the moment, and it must not be
    // mistaken for the new chat.
    chat().wait_for(fmt::format("(() => {{ const open = document.querySelector('[aria-current="
                                "page]')?.dataset.conversationId;"
                                " return open !== undefined && open !== '{}'; }})()",
                                first));
    // The empty box shows that the first chat's draft did not follow into the new chat.
    chat().wait_for(composer_holds(""));
    type_draft(kDraftB);

    open_first();
    // The second chat now has a draft too, so finding the first text again shows that the drafts
    // do not overwrite each other.
    chat().wait_for(composer_holds(kDraftA));
    EXPECT_EQ(evaluate("return document.querySelector('.composer textarea').value;"), kDraftA);

    // Stored as typed, the draft is back after a restart.
    for (int attempt = 0; attempt < 100 && chat().sql(stored_draft).empty(); ++attempt) {
        // The draft is stored a while after the typing, so the row is looked for every 100 ms, up
        // to ten seconds in all.
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(chat().sql(stored_draft).size(), 1U);
    // After the restart nothing is left of the page's own memory, so the text can only come from
    // the stored row.
    restart();
    chat().wait_for_main_screen();
    open_first();
    chat().wait_for(composer_holds(kDraftA));
    EXPECT_EQ(evaluate("return document.querySelector('.composer textarea').value;"), kDraftA);
}

TEST_F(ChatFlow, AnAnswerWhoseConnectionDropsIsShownAndStoredAsCutOff) {
    constexpr std::string_view kCutOff = "The response stopped before finishing.";
    ScriptedReply dropped =
        text_reply({"| File | Size |\n|---|---|\n| a.txt | 3 |\n", "| b.txt | 4 |\n"});
    // The connection is closed instead of held open, so this answer ends by itself and nobody has
    // to press Stop.
    dropped.disconnect_after_events = 2; // the role chunk, then the first rows
    provider().set_reply("fake-chat", dropped);
    chat().send("List the files as a table");

    // The table cell is checked along with the message, so the rows that did arrive must be
    // rendered as a table and not as loose text.
    const std::string shows_cut_off =
        fmt::format("document.querySelector('.message--assistant')?.textContent.includes({}) && "
                    "document.querySelector('.message--assistant td')?.textContent === 'a.txt'",
                    to_json_text(Json(kCutOff)));
    chat().wait_for(shows_cut_off);
    chat().wait_for_idle();
    const Json rows = chat().sql("SELECT content FROM messages WHERE role = 'assistant'");
    ASSERT_EQ(rows.size(), 1U) << rows;
    const std::string stored = rows[0]["content"];
    // The stored message begins with the text as it arrived, and the error follows it as Markdown.
    // This is why the page can show the same cut-off answer after the restart.
    EXPECT_TRUE(stored.starts_with("| File | Size |\n|---|---|\n| a.txt | 3 |\n")) << stored;
    EXPECT_NE(stored.find(fmt::format("**Error:** {}", kCutOff)), std::string::npos) << stored;
    EXPECT_EQ(stored.find("b.txt"), std::string::npos) << stored;
    // A repeated request could give a different answer and double the part already shown, so the
    // program leaves the decision to the user.
    EXPECT_EQ(chat_request_bodies().size(), 1U) << "an answer already under way is not retried";

    restart();
    chat().wait_for_main_screen();
    // The same condition as before the restart now has to hold from the stored message alone.
    chat().wait_for(shows_cut_off);

    // The cut-off answer's prompt goes again at a click, and this time the answer is whole.
    provider().set_reply("fake-chat", text_reply({"| File | Size |\n|---|---|\n| b.txt | 4 |\n"}));
    // The provider has been given a complete reply by now, so the request that follows can
    // succeed.
    chat().click_in(".message-list", "Send again");
    chat().wait_for("[...document.querySelectorAll('.message--assistant td')]"
                    ".some((cell) => cell.textContent === 'b.txt')");
    chat().wait_for_idle();
    // A default Json value is null, which is what the page returns when no element matches.
    EXPECT_EQ(evaluate("return document.querySelector('.message-list__send-again')"), Json())
        << "a whole answer offers nothing to send again";
    // Sending again stores the prompt a second time as a new user message; it does not replace the
    // first one.
    EXPECT_EQ(chat().sql("SELECT content FROM messages WHERE role = 'user' ORDER BY rowid"),
              Json::parse(R"([{"content":"List the files as a table"},)"
                          R"({"content":"List the files as a table"}])"));
    const auto bodies = chat_request_bodies();
    // One request is the dropped one and one is from the click. The provider belongs to the test
    // and not to the program, so its record survives the restart.
    ASSERT_EQ(bodies.size(), 2U);
    EXPECT_NE(bodies[1].find("List the files as a table"), std::string::npos) << bodies[1];
}

TEST_F(ChatFlow, QuotesInlineCodeAndLinksAreStyledInBothThemes) {
    provider().set_reply(
        "fake-chat", text_reply({"> Quoted\n\nRun `make` or read [the docs](https://d.test).\n"}));
    chat().send("Show the styles");
    // The expression is used again after each reload, as the styles can only be read once all
    // three elements have been drawn.
    const std::string rendered = "['blockquote', 'p code', 'a'].every((part) =>"
                                 " document.querySelector('.message--assistant ' + part) !== null)";
    chat().wait_for(rendered);
    chat().wait_for_idle();
    // The theme's colour is stored as a variable, possibly in another notation than the browser
    // reports. The hidden probe takes it as its own colour and so yields the computed form, which
    // can be compared with the link's directly.
    constexpr std::string_view kStyles = R"JS(
        const answer = document.querySelector('.message--assistant');
        const probe = document.createElement('span');
        probe.style.color = 'var(--primary)';
        document.body.append(probe);
        const primary = getComputedStyle(probe).color;
        probe.remove();
        return {
          theme: document.documentElement.dataset.theme,
          rule: getComputedStyle(answer.querySelector('blockquote')).borderLeftStyle,
          code: getComputedStyle(answer.querySelector('p code')).backgroundColor,
          link: getComputedStyle(answer.querySelector('a')).color,
          primary,
        };
    )JS";
    for (const std::string theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        // The value column holds JSON, so the theme needs double quotes inside the SQL quotes:
        // '"dark"'.
        chat().execute(fmt::format(
            "INSERT OR REPLACE INTO settings (key, value) VALUES ('theme', '\"{}\"')", theme));
        ASSERT_TRUE(session().driver().refresh());
        chat().wait_for_main_screen();
        chat().wait_for(rendered);
        const Json styles = evaluate(kStyles);
        // Checking the theme first makes sure that the change took effect; otherwise the same
        // theme could be measured twice.
        EXPECT_EQ(styles["theme"], theme);
        EXPECT_EQ(styles["rule"], "solid") << "a quote has its left rule";
        // This is how browsers report a transparent background.
        EXPECT_NE(styles["code"], "rgba(0, 0, 0, 0)") << "inline code has a background";
        EXPECT_EQ(styles["link"], styles["primary"]) << "links take the theme's colour";
    }
}

TEST_F(ChatFlow, AllowingTodoWriteRunsItAndTheTaskListShowsTheTasks) {
    // The second reply answers the request that carries the tool's result, which is sent only
    // after the approval.
    provider().set_replies("fake-chat", {todo_step(), text_reply({"Planned."})});
    chat().send("Plan the release");
    chat().wait_for_approval();
    chat().wait_for("document.querySelector('[data-chat-state=awaiting_permission]') !== null");

    chat().click_in(".tool-approval", "Allow Once");
    // The list fills when the tool has run, which can be before the model's closing answer, so the
    // idle state is awaited separately.
    chat().wait_for(
        "document.querySelector('.task-list')?.textContent.includes('Write the tests')");
    chat().wait_for_idle();
    const std::string tasks = evaluate("return document.querySelector('.task-list').textContent;");
    EXPECT_NE(tasks.find("Ship it"), std::string::npos) << tasks;
    EXPECT_EQ(evaluate("return document.querySelector('.tool-approval');"), Json());

    // json_extract returns the list as text, so it is parsed once more before its entries can be
    // read.
    const Json stored =
        chat().sql("SELECT json_extract(state_json, '$.tasks') AS tasks FROM sessions");
    ASSERT_EQ(stored.size(), 1U);
    const Json list = Json::parse(stored[0]["tasks"].get<std::string>());
    ASSERT_EQ(list.size(), 2U) << list;
    // The tool call names this field content, while the stored task has it as title.
    EXPECT_EQ(list[0]["title"], "Write the tests");
}

TEST_F(ChatFlow, DenyingTheApprovalKeepsTheToolFromRunning) {
    provider().set_replies("fake-chat", {todo_step(), text_reply({"Understood."})});
    chat().send("Plan the release");
    chat().wait_for_approval();

    chat().click_in(".tool-approval", "Deny");
    chat().wait_for_idle();
    // The missing list in the page and the failed status in the store show from both sides that
    // the tool did not run.
    EXPECT_EQ(evaluate("return document.querySelector('.task-list');"), Json())
        << "no task list was written";

    const auto bodies = chat_request_bodies();
    // A denial does not end the turn: the model is told about it as the tool's result and gets a
    // second request to react to it.
    ASSERT_EQ(bodies.size(), 2U);
    EXPECT_NE(bodies[1].find("Permission denied by user"), std::string::npos) << bodies[1];
    const Json calls = chat().sql("SELECT tool_calls FROM messages WHERE role = 'assistant'");
    ASSERT_EQ(calls.size(), 1U);
    // The column holds the calls as JSON text, which needs a parse of its own. The same sentence
    // that went to the model is stored as the call's result.
    const Json stored = Json::parse(calls[0]["tool_calls"].get<std::string>());
    EXPECT_EQ(stored[0]["status"], "failed");
    EXPECT_EQ(stored[0]["result"], "Permission denied by user");
}

TEST_F(ChatFlow, EscapeInTheComposerStopsTheRunningReplyAndWhatItSaidStays) {
    start_a_stalled_turn("Write a long essay", "Never asked for.");

    // The key goes to the text box itself, where the user's focus is while a reply runs.
    chat().send_keys(".composer textarea", kEscape);
    chat().wait_for("document.querySelector('.message--assistant[data-cancelled=true]') !== null");
    chat().wait_for_idle();
    EXPECT_EQ(evaluate("return document.querySelector('.message--assistant').textContent"
                       ".includes('Working on');"),
              true);
    const Json rows = chat().sql("SELECT role, content, json_extract(metadata, '$.cancelled') "
                                 "AS cancelled FROM messages ORDER BY sequence");
    // Two rows, the prompt and the cut answer, mean that stopping stores the partial text instead
    // of dropping it.
    ASSERT_EQ(rows.size(), 2U) << rows;
    EXPECT_EQ(rows[1]["content"], "Working on");
    EXPECT_EQ(rows[1]["cancelled"], 1);
    // The second scripted reply stays unused, so the stop did not lead to another request.
    EXPECT_EQ(chat_request_bodies().size(), 1U);
}

// Stopping the reply answers its waiting request: the tool never runs, and the model is not
// asked to go on as it would be after a plain Deny.
TEST_F(ChatFlow, EscapeWhileAToolWaitsForApprovalStopsTheReplyAndTheToolNeverRuns) {
    provider().set_replies("fake-chat", {todo_step(), text_reply({"Understood."})});
    chat().send("Plan the release");
    chat().wait_for_approval();

    chat().send_keys(".composer textarea", kEscape);
    // The approval goes away with the turn and not through an answer of the user, so no button of
    // it is clicked here.
    chat().wait_for("document.querySelector('.tool-approval') === null");
    chat().wait_for_idle();
    EXPECT_EQ(evaluate("return document.querySelector('.task-list');"), Json())
        << "no task list was written";
    // After Deny there are two requests, because the model hears of the refusal. After a stop
    // there is only the first.
    EXPECT_EQ(chat_request_bodies().size(), 1U) << "the reply did not go on";
    const Json rows = chat().sql("SELECT tool_calls, json_extract(metadata, '$.cancelled') AS "
                                 "cancelled FROM messages WHERE role = 'assistant'");
    ASSERT_EQ(rows.size(), 1U) << rows;
    // The whole message is marked as cancelled, and the call inside it gets its own failed status,
    // so no call is left looking as if it still waited.
    EXPECT_EQ(rows[0]["cancelled"], 1);
    const Json calls = Json::parse(rows[0]["tool_calls"].get<std::string>());
    ASSERT_EQ(calls.size(), 1U) << calls;
    EXPECT_EQ(calls[0]["status"], "failed");
    // This text differs from the one for a denial, so the store tells a stopped call from a
    // refused one.
    EXPECT_EQ(calls[0]["result"], "Tool stopped before returning a result.");
}

TEST_F(ChatFlow, AStoredRuleStopsAMatchingToolCallBeforeItRuns) {
    // The rule has to be stored before the prompt is sent. It acts on the event before a tool runs
    // and matches the tool by name, so the call is blocked at the point where the approval would
    // otherwise be asked for.
    chat().execute(R"(INSERT INTO settings (key, value) VALUES ('rules.v1', '[{"id":"no-tasks",)"
                   R"("name":"No task lists","event":"pre_tool_use","matcher":{"toolNames":)"
                   R"(["todo_write"]},"action":{"type":"block_tool","message":"Keep plans in )"
                   R"(the answer."}}]'))");
    provider().set_replies("fake-chat", {todo_step(), text_reply({"Understood."})});
    chat().send_and_wait_for_answer("Plan the release", "Understood.");
    // The whole turn ran without a click by the user, so the rule must have decided before the
    // approval step.
    EXPECT_EQ(evaluate("return document.querySelector('.tool-approval');"), Json())
        << "a blocked call never asks for approval";

    // The text is put together from the rule's name and its message, so both come from the row
    // inserted above.
    constexpr std::string_view kStopped =
        "Stopped by rule 'No task lists': Keep plans in the answer.";
    const auto bodies = chat_request_bodies();
    ASSERT_EQ(bodies.size(), 2U);
    // The model gets the reason as the tool's result and can answer accordingly, as it does after
    // a denial.
    EXPECT_NE(bodies[1].find(kStopped), std::string::npos) << bodies[1];
    const Json calls = chat().sql("SELECT tool_calls FROM messages WHERE role = 'assistant'");
    ASSERT_EQ(calls.size(), 1U);
    const Json stored = Json::parse(calls[0]["tool_calls"].get<std::string>());
    EXPECT_EQ(stored[0]["status"], "failed");
    EXPECT_EQ(stored[0]["result"], kStopped);
}

TEST_F(ChatFlow, AnAnswerCutOffByClosingTheAppShowsFromItsDraftAfterTheRestart) {
    ScriptedReply stalled = text_reply({"Halfway", " there"});
    // With the second piece held back the text stops growing, which is what lets the draft be
    // written.
    stalled.stall_after_events = 2; // the role chunk, then the first text
    provider().set_reply("fake-chat", stalled);
    chat().send("Write a long essay");
    chat().wait_for(
        "document.querySelector('.message--assistant')?.textContent.includes('Halfway')");
    // The draft is written once the text has rested.
    for (int attempt = 0;
         attempt < 100 && chat().sql("SELECT id FROM assistant_turn_drafts").empty(); ++attempt) {
        // There are at most 100 looks with 100 ms between them. Closing the program before the
        // draft exists would lose the answer and make the test meaningless.
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(chat().sql("SELECT id FROM assistant_turn_drafts").size(), 1U);
    // The draft lives in a table of its own. An assistant message is stored only when the turn
    // ends, and this turn never does.
    EXPECT_EQ(chat().sql("SELECT role FROM messages").size(), 1U)
        << "only the user message is stored";

    restart();
    chat().wait_for_main_screen();
    chat().wait_for(
        "document.querySelector('.message--assistant')?.textContent.includes('Halfway')");
    const std::string shown =
        evaluate("return document.querySelector('.message--assistant').textContent;");
    // The note tells the user that the answer is incomplete. It is part of the shown text but not
    // of what the model wrote.
    EXPECT_NE(shown.find("Unfinished"), std::string::npos) << shown;
    EXPECT_EQ(evaluate("return document.querySelector('.message--user').textContent;"),
              "Write a long essay");
}

TEST_F(ChatFlow, AProviderThatFailsIsExplainedInPlainWordsInTheAnswer) {
    // 429 and 5xx are retried a few times before the failure is shown; 401 is not. The provider's
    // own body stays out of the answer.
    const auto replies = testing::FakeModelProvider::default_replies();
    struct Case {
        std::string reply;
        std::string answer;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"fake-error-401",
         "The provider did not accept the API key. Check the key in Settings → Providers, then "
         "send the message again.",
         "Invalid API key"},
        {"fake-error-429",
         "The provider is limiting requests right now. Wait a moment, then send the message again.",
         "Rate limit exceeded"},
        {"fake-error-500",
         "The provider had a problem answering (status 500). Try again in a moment.",
         "Internal server error"},
        {"fake-not-json",
         "The provider had a problem answering (status 502). Try again in a moment.",
         "Bad gateway"},
    };
    std::size_t answers = 0;
    for (const auto& [reply, answer, body] : cases) {
        SCOPED_TRACE(reply);
        // at() throws when no reply has this name, so a misspelt case fails at once instead of
        // running with an empty reply.
        provider().set_reply("fake-chat", replies.at(reply));
        chat().send("Say hello");
        ++answers;
        // All cases run in one chat, so the number of answers grows by one each time. Waiting for
        // the new count keeps the check from reading the previous case's answer.
        chat().wait_for(
            fmt::format("document.querySelectorAll('.message--assistant').length === {}", answers));
        chat().wait_for_idle();
        // Sorting downwards and taking one row gives the answer of this case.
        const Json rows = chat().sql(
            "SELECT content FROM messages WHERE role = 'assistant' ORDER BY sequence DESC LIMIT 1");
        ASSERT_EQ(rows.size(), 1U);
        const std::string stored = rows[0]["content"];
        // The comparison covers the whole message, so the answer is the explanation and nothing
        // else. The separate check for the provider's words gives a clearer message if they slip
        // in.
        EXPECT_EQ(stored, "**Error:** " + answer);
        EXPECT_EQ(stored.find(body), std::string::npos) << stored;
    }
    // Four cases give four prompts, so the retries behind some of them stored no further user
    // messages.
    EXPECT_EQ(chat().sql("SELECT COUNT(*) AS n FROM messages WHERE role = 'user'")[0]["n"], 4);
}

TEST_F(ChatFlow, AProviderThatGoesQuietIsNamedWithStopBesideItLongBeforeTheTimeLimit) {
    ScriptedReply stalled = text_reply({"Halfway", " there"});
    stalled.stall_after_events = 2; // the role chunk, then the first text
    provider().set_reply("fake-chat", stalled);
    chat().send("Write a long essay");
    chat().wait_for(
        "document.querySelector('.message--assistant')?.textContent.includes('Halfway')");

    // The pattern accepts any number of seconds, as the counter runs on while the test looks. Only
    // the first text node is matched, since the notice's whole text would include the Stop
    // button's label.
    chat().wait_for("/^The provider has sent nothing for \\d+ seconds\\. You can keep waiting or "
                    "stop the reply\\.$/.test(document.querySelector('.message-list__silence')"
                    "?.firstChild?.textContent ?? '')");
    // The scope picks the Stop button inside the notice and not the one in the composer.
    chat().click_in(".message-list__silence", "Stop");
    chat().wait_for_idle();
    // Once the reply has ended there is nothing to wait for, so the notice must go with it.
    EXPECT_EQ(evaluate("return document.querySelector('.message-list__silence') === null"), true);
    const Json rows = chat().sql("SELECT content FROM messages WHERE role = 'assistant'");
    ASSERT_EQ(rows.size(), 1U) << rows;
    // What had arrived before the silence is kept, just as after a stop from the composer.
    EXPECT_TRUE(rows[0]["content"].get<std::string>().starts_with("Halfway")) << rows;
}

// Model requests give up after two seconds without data here, not minutes.
class ChatWithShortStallLimit : public ChatFlow {
    // As a member the variable is set before the fixture's SetUp runs and stays until the fixture
    // is destroyed, so it covers the whole test.
    testing::ScopedEnv stall_limit_{{"VESKTARN_MODEL_STALL_LIMIT_MS", "2000"}};
};

TEST_F(ChatWithShortStallLimit, AStalledAnswerIsCutByTheWatchdogWithItsMessage) {
    // The message gives the limit in seconds: 2000 ms from the environment become "2 seconds".
    constexpr std::string_view kStallMessage =
        "Model response timed out: no data from the provider for 2 seconds.";
    // The stall comes after text has been shown, so the limit must apply to the pause between two
    // pieces of data and not just to the wait for the first one.
    ScriptedReply stalled = text_reply({"Halfway", " there"});
    stalled.stall_after_events = 2; // the role chunk, then the first text
    provider().set_reply("fake-chat", stalled);
    chat().send("Write a long essay");

    chat().wait_for(
        fmt::format("document.querySelector('.message--assistant')?.textContent.includes({})",
                    to_json_text(Json(kStallMessage))));
    chat().wait_for_idle();
    const Json rows = chat().sql("SELECT content FROM messages WHERE role = 'assistant'");
    ASSERT_EQ(rows.size(), 1U) << rows;
    const std::string stored = rows[0]["content"];
    // The text before the stall stays at the front and the message comes after it, so nothing of
    // the answer is lost to the time limit.
    EXPECT_TRUE(stored.starts_with("Halfway")) << stored;
    EXPECT_NE(stored.find(kStallMessage), std::string::npos) << stored;
    EXPECT_EQ(chat_request_bodies().size(), 1U) << "an answer already under way is not retried";

    const auto stalls = app_log_entries("model_request_stalled");
    // One stall leaves one log entry, which agrees with the single request above.
    ASSERT_EQ(stalls.size(), 1U);
    EXPECT_EQ(stalls[0]["target"], "model.request");
    // The log keeps the waiting time in milliseconds, the same 2000 that the environment set.
    EXPECT_EQ(stalls[0]["context"]["waitedMs"], 2000);
    EXPECT_EQ(stalls[0]["context"]["local"], true);
}

// A 1 x 1 PNG.
constexpr std::string_view kDotPng = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+"
                                     "M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

// notes.md, "Ship on Friday.\n", as a dropped file.
Json notes_file() {
    // Each inner pair of a name and a value becomes one field of a JSON object, in the form that
    // drop_into_composer unpacks.
    return {
        {"name", "notes.md"}, {"type", "text/markdown"}, {"base64", "U2hpcCBvbiBGcmlkYXkuCg=="}};
}

// The text of the last user message of a chat request.
std::string last_user_text(const std::string& body) {
    // The search goes from the end, as a request repeats the whole conversation and earlier
    // prompts would be found first otherwise. The content can be a plain string or a list of
    // parts, whose first part is then taken to be the text. Without a user message the result is
    // empty.
    const Json request = Json::parse(body);
    for (auto message = request["messages"].rbegin(); message != request["messages"].rend();
         ++message) {
        if ((*message)["role"] == "user") {
            const Json& content = (*message)["content"];
            return content.is_string() ? content.get<std::string>()
                                       : content[0]["text"].get<std::string>();
        }
    }
    return {};
}

TEST_F(ChatFlow, DroppedTextAndImageFilesReachTheModelAsAFileBlockAndAnImage) {
    provider().set_reply("fake-chat", text_reply({"Noted."}));
    // The two files take different ways: the text file is written into the prompt, while the image
    // becomes a part of its own.
    drop_into_composer(Json::array(
        {notes_file(), {{"name", "dot.png"}, {"type", "image/png"}, {"base64", kDotPng}}}));
    chat().send("Read these");
    chat().wait_for(
        "document.querySelector('.message--assistant')?.textContent.includes('Noted.')");
    chat().wait_for_idle();

    const auto bodies = chat_request_bodies();
    ASSERT_FALSE(bodies.empty());
    const Json request = Json::parse(bodies.front());
    // Index 1 is the first message after the opening one; the check of its role guards against a
    // change in that order.
    const Json& user = request["messages"][1];
    ASSERT_EQ(user["role"], "user") << request;
    // The three parts are the prompt with the text file, a line that names the image, and the
    // image itself.
    ASSERT_EQ(user["content"].size(), 3U) << user;
    const std::string text = user["content"][0]["text"];
    EXPECT_TRUE(text.starts_with("Read these\n\nAttached text files follow.")) << text;
    // The prefix is checked without the rest, as the id is made anew for each attachment.
    EXPECT_NE(text.find("File: notes.md\nAttachment ID: att_"), std::string::npos) << text;
    // The file ends with a line break of its own and the block adds another before the closing
    // fence, so an empty line stands between them.
    EXPECT_NE(text.find("```text\nShip on Friday.\n\n```"), std::string::npos) << text;
    EXPECT_NE(user["content"][1]["text"].get<std::string>().find("Image: dot.png"),
              std::string::npos);
    EXPECT_EQ(user["content"][2]["type"], "image_url");
    // The image arrives as a data URL with the very same base64 text that was dropped, so it was
    // neither scaled nor encoded again.
    EXPECT_EQ(user["content"][2]["image_url"]["url"],
              "data:image/png;base64," + std::string(kDotPng));

    // The order by name makes the indexes below fixed, with dot.png before notes.md, however the
    // rows were stored.
    const Json rows = chat().sql("SELECT a.kind, a.filename, a.storage_path, m.role "
                                 "FROM message_attachments a JOIN messages m ON m.id = "
                                 "a.message_id ORDER BY a.filename");
    ASSERT_EQ(rows.size(), 2U) << rows;
    EXPECT_EQ(rows[0]["filename"], "dot.png");
    EXPECT_EQ(rows[0]["kind"], "image");
    EXPECT_EQ(rows[1]["filename"], "notes.md");
    EXPECT_EQ(rows[1]["role"], "user");
    for (const Json& row : rows) {
        // The program keeps a copy of each file on disk; the row only names its path.
        EXPECT_TRUE(std::filesystem::exists(row["storage_path"].get<std::string>())) << row;
    }

    // Deleting the chat takes its attachment rows and stored copies with it.
    evaluate("document.querySelector('.chat-sidebar__row .chat-sidebar__menu-toggle').click();"
             " return null;");
    chat().click_in(".chat-sidebar [role=menu]", "Delete...");
    chat().click_in(".delete-chat", "Delete chat");
    // The dialog must be closed and the sidebar empty before the store is read, as the deletion
    // runs in the background of the page.
    chat().wait_for("document.querySelector('.delete-chat') === null && "
                    "document.querySelectorAll('.chat-sidebar__row').length === 0");
    // Adding the three counts makes one check of them: the sum is zero only if each table is
    // empty.
    EXPECT_EQ(chat().sql("SELECT (SELECT COUNT(*) FROM conversations) + (SELECT COUNT(*) FROM "
                         "messages) + (SELECT COUNT(*) FROM message_attachments) AS n")[0]["n"],
              0);
    // The paths come from the rows read before the deletion, since the tables no longer hold them.
    for (const Json& row : rows) {
        EXPECT_FALSE(std::filesystem::exists(row["storage_path"].get<std::string>())) << row;
    }
}

TEST_F(ChatFlow, SentFilesShowOnTheirMessageWithTheImagePreviewAlsoAfterARestart) {
    // An image of the list has drawn its preview: read from the store and decoded.
    const auto preview_drawn = [](std::string_view list) {
        // An image that failed to load also counts as complete, so the width is checked too: it is
        // above zero only when the picture was decoded. Braces are doubled because the script
        // passes through fmt.
        return fmt::format("(() => {{ const image = document.querySelector("
                           "'{} [data-kind=image] img'); return !!image && image.complete && "
                           "image.naturalWidth > 0 && image.src.startsWith('data:image/'); }})()",
                           list);
    };
    // Rows stored in the same millisecond come back in the order of their ids.
    const std::string sent_files =
        "return [...document.querySelectorAll('.message--user .message__attachments li')]"
        ".map((item) => item.querySelector('.attachment-chip__name').textContent).sort();";
    provider().set_reply("fake-chat", text_reply({"Noted."}));
    // The preview is awaited first in the composer, which shows that it can be drawn before
    // anything is sent.
    drop_into_composer(Json::array(
        {notes_file(), {{"name", "dot.png"}, {"type", "image/png"}, {"base64", kDotPng}}}));
    chat().wait_for(preview_drawn(".composer__attachments"));

    chat().send_and_wait_for_answer("Read these", "Noted.");
    chat().wait_for_idle();
    chat().wait_for(preview_drawn(".message--user"));
    // The script sorts the names, so the expected order is alphabetical and does not depend on how
    // the rows came back.
    EXPECT_EQ(evaluate(sent_files), Json::array({"dot.png", "notes.md"}));
    // The file block that the model receives is not part of the shown prompt: the message keeps
    // just what the user typed.
    EXPECT_EQ(evaluate("return document.querySelector('.message--user .message__text')"
                       ".textContent;"),
              "Read these");

    restart();
    chat().wait_for_main_screen();
    // After the restart the picture has to be read from the stored copy, as the dropped file
    // itself is gone with the old page.
    chat().wait_for(preview_drawn(".message--user"));
    EXPECT_EQ(evaluate(sent_files), Json::array({"dot.png", "notes.md"}));
}

TEST_F(ChatFlow, AFileAddedWhileATurnRunsGoesWithTheQueuedPromptWhenItRuns) {
    // The three replies belong to the tool step, to the end of that turn and to the queued prompt.
    provider().set_replies("fake-chat",
                           {todo_step(), text_reply({"Planned."}), text_reply({"Read."})});
    chat().send("Plan the release");
    chat().wait_for_approval();

    // The turn is waiting for approval here, so the file goes into the composer while the send
    // below can only queue.
    drop_into_composer(Json::array({notes_file()}));
    chat().send("Read the notes");
    chat().wait_for("document.querySelector('[data-queue-item] .queue-item__attachments')"
                    "?.textContent === 'notes.md'");
    EXPECT_EQ(evaluate("return document.querySelectorAll('.composer__attachments li').length;"), 0)
        << "the attachments left the composer with the queued prompt";
    // Steering adds only text to the running turn, so the button that would turn this queued
    // prompt into steering has to be disabled.
    EXPECT_EQ(evaluate("return [...document.querySelectorAll('[data-queue-item] button')]"
                       ".find((b) => b.innerText.trim() === 'Steer now').disabled;"),
              true)
        << "steering would reach the running turn without the file";

    chat().click_in(".tool-approval", "Allow Once");
    // The second user message proves that the queued turn has begun; the two waits after it make
    // sure that it has also ended and left the queue empty.
    chat().wait_for("document.querySelectorAll('.message--user').length === 2");
    chat().wait_for_idle();
    chat().wait_for("document.querySelectorAll('[data-queue-item]').length === 0");

    // Only the queued prompt's own request carries the file.
    std::vector<std::string> with_file;
    for (const auto& body : chat_request_bodies()) {
        // The file's own words are the mark, as they occur in none of the prompts or replies.
        if (body.find("Ship on Friday.") != std::string::npos) {
            with_file.push_back(last_user_text(body));
        }
    }
    // The first turn's two requests must be without the file, even the one sent after the file had
    // been queued.
    ASSERT_EQ(with_file.size(), 1U);
    EXPECT_TRUE(with_file[0].starts_with("Read the notes\n\nAttached text files follow."))
        << with_file[0];
    EXPECT_NE(with_file[0].find("```text\nShip on Friday.\n\n```"), std::string::npos)
        << with_file[0];

    // The join shows that the attachment hangs on the queued prompt's message and not on the
    // prompt whose turn was running when it was dropped.
    const Json rows = chat().sql("SELECT a.filename, m.content FROM message_attachments a "
                                 "JOIN messages m ON m.id = a.message_id");
    ASSERT_EQ(rows.size(), 1U) << rows;
    EXPECT_EQ(rows[0]["filename"], "notes.md");
    EXPECT_EQ(rows[0]["content"], "Read the notes");
}

TEST_F(ChatFlow, DeletingAChatStopsItsTurnAndTakesItsQueuedPromptAndFileWithIt) {
    // The stalled turn is still open when the chat is deleted, so the deletion has to stop it as
    // well as clear what waits behind it. The second reply is kept for the new chat at the end.
    start_a_stalled_turn("Write a long essay", "Hello again.");
    drop_into_composer(Json::array({notes_file()}));
    chat().send("Read the notes");
    chat().wait_for("document.querySelector('[data-queue-item] .queue-item__attachments')"
                    "?.textContent === 'notes.md'");
    // The id is read now, because after the deletion the queue can be asked about only by this id.
    const std::string conversation_id = chat().sql("SELECT id FROM conversations")[0]["id"];
    const Json conversation = {{"conversationId", conversation_id}};
    const ScriptOutcome queued = invoke("turn_queue_snapshot", conversation);
    ASSERT_TRUE(queued.ok) << queued.value;
    // The path of the stored copy is taken from the queue, since a queued prompt has no message
    // row and so no attachment row to read it from.
    const std::filesystem::path copy =
        queued.value["queued"][0]["attachments"][0]["storagePath"].get<std::string>();
    // Without this check the later test for a missing file could pass although the file was never
    // there.
    ASSERT_TRUE(std::filesystem::exists(copy)) << copy;

    evaluate("document.querySelector('.chat-sidebar__row .chat-sidebar__menu-toggle').click();"
             " return null;");
    chat().click_in(".chat-sidebar [role=menu]", "Delete...");
    chat().click_in(".delete-chat", "Delete chat");
    chat().wait_for("document.querySelector('.delete-chat') === null && "
                    "document.querySelectorAll('.chat-sidebar__row').length === 0");
    // The snapshot is asked for again with the id of the deleted chat and must answer with an
    // empty state: no active turn, no queued prompt and no pending steering.
    const ScriptOutcome after = invoke("turn_queue_snapshot", conversation);
    ASSERT_TRUE(after.ok) << after.value;
    EXPECT_EQ(after.value["active_turn_id"], nullptr);
    EXPECT_EQ(after.value["queued"], Json::array());
    EXPECT_EQ(after.value["pending_steers"], Json::array());
    EXPECT_FALSE(std::filesystem::exists(copy)) << copy;

    // A new chat's turn runs to its end; by then the deleted chat has written nothing more.
    chat().send("Say hello");
    // The answer also shows that the deleted chat's queued prompt did not use up this reply
    // before.
    chat().wait_for(
        "document.querySelector('.message--assistant')?.textContent.includes('Hello again.')");
    chat().wait_for_idle();
    // The attachments are counted over the whole table without a condition, which works because
    // the new chat has none. The other three counts are limited to the deleted chat, as the new
    // chat has rows of its own there.
    const std::string left_over = fmt::format(
        "SELECT (SELECT COUNT(*) FROM conversations WHERE id = '{0}') + (SELECT COUNT(*) FROM "
        "messages WHERE conversation_id = '{0}') + (SELECT COUNT(*) FROM message_attachments) + "
        "(SELECT COUNT(*) FROM assistant_turn_drafts WHERE conversation_id = '{0}') AS n",
        conversation_id);
    EXPECT_EQ(chat().sql(left_over)[0]["n"], 0);
    // No request may contain the queued prompt, neither before nor after the deletion.
    for (const auto& body : chat_request_bodies()) {
        EXPECT_EQ(body.find("Read the notes"), std::string::npos) << "the queued prompt ran";
    }
}

TEST_F(ChatFlow, ABtwQuestionIsAnsweredOnACardAndStoresNoMessage) {
    provider().set_reply("fake-chat", text_reply({"The release is planned for Friday."}));
    chat().send_and_wait_for_answer("Plan the release", "planned for Friday");
    // The ids are read along with the text, so the later comparison would also notice rows that
    // were replaced by equal ones.
    const Json before = chat().sql("SELECT id, role, content FROM messages ORDER BY sequence");
    ASSERT_EQ(before.size(), 2U) << before;

    provider().set_reply("fake-chat", text_reply({"Friday, ", "as planned."}));
    chat().send("/btw When is the release?");
    // The attribute turns to false when the side answer is complete, so the two pieces must stand
    // joined on the card by then.
    chat().wait_for("(() => { const card = document.querySelector("
                    "'.command-reply[data-command=btw][data-streaming=false]');"
                    " return card !== null && card.innerText.includes('By the way')"
                    " && card.innerText.includes('Friday, as planned.'); })()");

    EXPECT_EQ(chat().sql("SELECT id, role, content FROM messages ORDER BY sequence"), before)
        << "the side reply stores no message";
    EXPECT_EQ(evaluate("return document.querySelectorAll('.message--user').length;"), 1);
    const auto bodies = chat_request_bodies();
    // The requests are searched for the heading of the side question's instructions instead of by
    // position, since other requests may lie between.
    const auto side = std::find_if(bodies.begin(), bodies.end(), [](const std::string& body) {
        return body.find("## BTW Mode") != std::string::npos;
    });
    ASSERT_NE(side, bodies.end());
    EXPECT_NE(side->find("When is the release?"), std::string::npos);
    EXPECT_NE(side->find("The release is planned for Friday."), std::string::npos)
        << "the conversation is background";
    // The side question offers the model no tools, so it can only be answered with text.
    EXPECT_EQ(side->find(R"("tools")"), std::string::npos) << *side;
    // The store does record that a side question was asked, but as an activity of the session and
    // not as a message.
    const Json activity = session_activity("btw");
    ASSERT_EQ(activity.size(), 1U) << activity;
    EXPECT_EQ(activity[0]["title"], "Answered a side question");
    EXPECT_EQ(activity[0]["detail"], "When is the release?");
}

TEST_F(ChatFlow, ABtwQuestionDuringARunningReplyIsAnsweredAtOnceBesideIt) {
    // The stalled reply holds the main turn open, and the second reply goes to the side question's
    // own request.
    start_a_stalled_turn("Write a long essay", "Friday, as planned.");

    chat().send("/btw When is the release?");
    // The question is looked for as well as the answer, since the card is the one place where the
    // question appears.
    chat().wait_for("(() => { const card = document.querySelector("
                    "'.command-reply[data-command=btw][data-streaming=false]');"
                    " return card !== null && card.innerText.includes('When is the release?')"
                    " && card.innerText.includes('Friday, as planned.'); })()");

    // Three things are checked at one moment: the chat is not idle, the text up to the stall is
    // there, and the held-back piece is not. So the side question neither ended the main reply nor
    // moved it on.
    EXPECT_EQ(evaluate("return document.querySelector('[data-chat-state=idle]') === null"
                       " && document.querySelector('.message--assistant').textContent"
                       ".includes('Working on')"
                       " && !document.querySelector('.message--assistant').textContent"
                       ".includes('Working on it');"),
              true)
        << "the main reply is still running, cut where it stalled";
    EXPECT_EQ(evaluate("return document.querySelectorAll('[data-queue-item]').length;"), 0)
        << "the side question was not queued";
    EXPECT_EQ(evaluate("return document.querySelectorAll('.message--user').length;"), 1);
    const auto bodies = chat_request_bodies();
    // The second request left while the first was still open, so it did not wait for the main
    // turn.
    ASSERT_EQ(bodies.size(), 2U);
    EXPECT_NE(bodies[1].find("## BTW Mode"), std::string::npos);
    EXPECT_NE(bodies[1].find("When is the release?"), std::string::npos);

    // The main reply has to be stopped by hand, as it would otherwise never become idle.
    chat().click_in(".composer", "Stop");
    chat().wait_for_idle();
    EXPECT_EQ(chat().sql("SELECT content FROM messages WHERE role = 'user'"),
              Json::array({Json{{"content", "Write a long essay"}}}))
        << "the side question stores no message";
}

TEST_F(ChatFlow, CompactSummarisesTheOlderMessagesAndTheNextTurnReadsTheSummaryInstead) {
    const std::vector<std::pair<std::string, std::string>> exchanges = {
        {"Fix the parser", "The parser is fixed."},
        {"Now the tests", "The tests pass."},
        {"Thanks", "You are welcome."}};
    // Any answer of the chat may match, so the same check serves each round without counting
    // messages.
    const auto answered = [](const std::string& answer) {
        return fmt::format("[...document.querySelectorAll('.message--assistant')]"
                           ".some((m) => m.textContent.includes({}))",
                           to_json_text(Json(answer)));
    };
    // Each round gets its reply just before its prompt and waits for idle, so three exchanges
    // leave exactly six messages in a known order.
    for (const auto& [prompt, answer] : exchanges) {
        provider().set_reply("fake-chat", text_reply({answer}));
        chat().send(prompt);
        chat().wait_for(answered(answer));
        chat().wait_for_idle();
    }

    // Summaries come from the chat's summary model.
    provider().set_reply("fake-title", text_reply({"- Fixed the parser in src/parser.ts."}));
    // The reply was set for fake-title while fake-chat still has the last chat answer, so a
    // summary from the wrong model would read "You are welcome."
    chat().send("/compact");
    chat().wait_for("(() => { const card = document.querySelector("
                    "'.command-reply[data-command=compact][data-streaming=false]');"
                    " return card !== null && card.innerText.includes('Context summary saved')"
                    " && card.innerText.includes('The saved summary is visible inline in chat"
                    " and in Activity.'); })()");
    chat().wait_for("document.querySelector('.message--summary')?.innerText"
                    ".includes('Earlier messages were summarized') === true");
    chat().wait_for_idle();

    const Json rows = chat().sql(
        "SELECT role, content, json_extract(metadata, '$.excludeFromContext') AS hidden,"
        " json_extract(metadata, '$.messageType') AS type FROM messages ORDER BY sequence");
    // Six messages from the three exchanges and the summary make seven.
    ASSERT_EQ(rows.size(), 7U) << rows;
    for (std::size_t index = 0; index < 6; ++index) {
        // Only the first exchange, at index 0 and 1, is taken out of the model's view. The last
        // four messages stay as they are, and a missing flag reads as null, not as 0.
        EXPECT_EQ(rows[index]["hidden"], index < 2 ? Json(1) : Json(nullptr)) << rows[index];
    }
    EXPECT_EQ(rows[6]["content"], "- Fixed the parser in src/parser.ts.");
    EXPECT_EQ(rows[6]["type"], "context_compaction");
    // The session keeps the summary and a history of how it came about, here a command by the
    // user. The live count is 6 messages less the 2 hidden ones, so 4.
    const Json session = chat().sql(
        "SELECT json_extract(state_json, '$.contextSummary') AS summary,"
        " json_extract(state_json, '$.compactionHistory[0].trigger') AS trigger,"
        " json_extract(state_json, '$.compactionHistory[0].placement') AS placement,"
        " json_extract(state_json, '$.promptUsage.liveMessageCount') AS live FROM sessions");
    EXPECT_EQ(session[0]["summary"], "- Fixed the parser in src/parser.ts.");
    EXPECT_EQ(session[0]["trigger"], "manual");
    EXPECT_EQ(session[0]["placement"], "manual");
    EXPECT_EQ(session[0]["live"], 4);
    EXPECT_EQ(chat().sql("SELECT COUNT(*) AS n FROM messages WHERE content = '/compact'")[0]["n"],
              0)
        << "the command stores no message";

    provider().set_reply("fake-chat", text_reply({"Next comes the release."}));
    chat().send("What is next?");
    chat().wait_for(answered("Next comes the release."));
    chat().wait_for_idle();
    // The last request belongs to the question just answered and shows what the model now gets to
    // read.
    const std::string last = chat_request_bodies().back();
    // The search is for the complete message and not just its words, as the summary speaks of the
    // parser too.
    EXPECT_EQ(last.find(R"({"role":"user","content":"Fix the parser"})"), std::string::npos)
        << "the summarised rows stay out";
    EXPECT_NE(last.find("Fixed the parser in src/parser.ts."), std::string::npos) << last;
    EXPECT_NE(last.find(R"({"role":"user","content":"Now the tests"})"), std::string::npos) << last;
}

TEST_F(ChatFlow, ZividuzEduzeSendsAGroundedBriefWhileTheChatKeepsTheTypedPrompt) {
    provider().set_reply("fake-chat", text_reply({"Planned."}));
    chat().send_and_wait_for_answer("Plan the release", "Planned.");
    // The chat has to exist before its folder can be asked for, which is why a first turn runs
    // before the files are written.
    const std::filesystem::path workspace =
        chat()
            .sql("SELECT workspace_path FROM conversations")[0]["workspace_path"]
            .get<std::string>();
    // The file named in the brief has to be really there, since the main request is expected to
    // hold an entry for it.
    std::filesystem::create_directories(workspace / "src");
    std::ofstream(workspace / "src" / "release.ts")
        << "export function planRelease(day: string) {\n  return `Release on ${day}`;\n}\n";

    const std::string brief =
        R"({"refinedPrompt":"Move the release day in planRelease of src/release.ts to Monday.",)"
        R"("suggestions":[{"path":"src/release.ts","reason":"defines planRelease",)"
        R"("confidence":5,"includeAs":"full"}]})";
    // The brief comes inside a code fence, as models often wrap their JSON, so the program has to
    // unwrap it. The first reply goes to the preflight request and the second to the main turn.
    provider().set_replies("fake-chat", {text_reply({"```json\n" + brief + "\n```"}),
                                         text_reply({"Moved to Monday."})});
    const std::string toggle = "document.querySelector('.context-scout-controls button')";
    // The button may be there before it can be used; only an explicit false counts as ready, and a
    // missing button does not.
    chat().wait_for(toggle + "?.disabled === false");
    chat().click_in(".composer", "Zividuz Eduze");
    chat().wait_for(toggle + ".getAttribute('aria-pressed') === 'true'");
    chat().send("Move the release to Monday");
    chat().wait_for("document.querySelectorAll('.message--assistant')[1]?.textContent"
                    ".includes('Moved to Monday.')");
    chat().wait_for_idle();

    // The typed prompt stays the message's content, while the mode and the chosen paths are kept
    // beside it in the metadata.
    const Json users =
        chat().sql("SELECT content, json_extract(metadata, '$.contextScout.mode') AS mode,"
                   " json_extract(metadata, '$.contextScout.paths') AS paths"
                   " FROM messages WHERE role = 'user' ORDER BY sequence");
    ASSERT_EQ(users.size(), 2U) << users;
    EXPECT_EQ(users[1]["content"], "Move the release to Monday");
    EXPECT_EQ(users[1]["mode"], "agentic");
    EXPECT_EQ(users[1]["paths"], R"(["src/release.ts"])");
    // The page shows the two typed prompts and no trace of the brief.
    EXPECT_EQ(evaluate("return [...document.querySelectorAll('.message--user')]"
                       ".map((m) => m.textContent.trim());"),
              Json::array({"Plan the release", "Move the release to Monday"}));
    // The switch holds for one prompt and then goes back by itself, so the next prompt is sent as
    // usual.
    chat().wait_for(toggle + ".getAttribute('aria-pressed') === 'false'");

    const auto bodies = chat_request_bodies();
    // The preflight request is found by its opening instruction, because its position among the
    // requests is not what this test is about.
    const auto preflight = std::find_if(bodies.begin(), bodies.end(), [](const auto& body) {
        return body.find("You are a read-only preflight assistant.") != std::string::npos;
    });
    ASSERT_NE(preflight, bodies.end());
    EXPECT_NE(preflight->find("Move the release to Monday"), std::string::npos);
    // The main turn sends the last request, with the refined prompt under the brief's heading and
    // the suggested file as its first numbered entry.
    const std::string& main_turn = bodies.back();
    EXPECT_NE(main_turn.find("## Task brief"), std::string::npos) << main_turn;
    EXPECT_NE(main_turn.find("planRelease of src/release.ts to Monday."), std::string::npos);
    EXPECT_NE(main_turn.find("### 1. src/release.ts"), std::string::npos) << main_turn;
}

TEST_F(ChatFlow, AGoalKeepsTheChatWorkingUntilTheJudgeSaysItIsMet) {
    // The judge asks the chat's own model: its answers come between the turns' answers.
    provider().set_replies("fake-chat",
                           {text_reply({"Drafted the first half of the notes."}),
                            text_reply({R"({"done": false, "reason": "Only half is written."})"}),
                            text_reply({"Wrote the second half."}),
                            text_reply({"Verdict:\n```json\n{\"done\": true, \"reason\": \"Both "
                                        "halves are written.\"}\n```"})});
    // The goal text itself becomes the first prompt. Four replies are ready: answer, verdict,
    // answer, verdict. The last verdict stands in a code fence after a word of prose, so the
    // judge's JSON must be found inside other text.
    chat().send("/goal Publish the release notes");

    chat().wait_for("(() => { const card = document.querySelector("
                    "'.command-reply[data-command=goal]');"
                    " return card !== null && card.innerText.includes('Goal done')"
                    " && card.innerText.includes('Publish the release notes'); })()");
    chat().wait_for_idle();

    const Json rows = chat().sql("SELECT role, content FROM messages ORDER BY sequence");
    // The four rows are the two prompts and the two answers; the judge's verdicts are not stored
    // as messages.
    ASSERT_EQ(rows.size(), 4U) << rows;
    EXPECT_EQ(rows[0]["content"], "Publish the release notes");
    EXPECT_EQ(rows[1]["content"], "Drafted the first half of the notes.");
    // After the first verdict of not done, the program writes this prompt itself and sends it as
    // the next turn, with the goal repeated in it.
    EXPECT_EQ(rows[2]["content"],
              "[Continuing toward your standing goal]\nGoal: Publish the release notes\n\n"
              "Continue working toward this goal. Take the next concrete step.\n"
              "If you believe the goal is complete, state that clearly and stop.\n"
              "If you are blocked and need input from the user, say so clearly and stop.");
    EXPECT_EQ(rows[3]["content"], "Wrote the second half.");
    EXPECT_EQ(
        chat().sql("SELECT json_extract(state_json, '$.goal') AS goal FROM sessions")[0]["goal"],
        nullptr)
        << "a met goal is removed";

    const auto bodies = chat_request_bodies();
    ASSERT_EQ(bodies.size(), 4U);
    // The requests alternate, so positions 1 and 3 are the judge's. It gets no tools, since it
    // only has to decide.
    for (const std::size_t judge : {1U, 3U}) {
        EXPECT_NE(bodies[judge].find("Is the standing goal satisfied?"), std::string::npos);
        EXPECT_EQ(bodies[judge].find(R"("tools")"), std::string::npos) << bodies[judge];
    }
    // Each verdict rests on the answer just before it, so each judge request has to contain that
    // answer.
    EXPECT_NE(bodies[1].find("Drafted the first half of the notes."), std::string::npos);
    EXPECT_NE(bodies[3].find("Wrote the second half."), std::string::npos);
    // The judge's requests are counted as usage under their own task name, one for each verdict.
    const Json judged =
        chat().sql("SELECT COUNT(*) AS n FROM model_usage_events WHERE task = 'goal_judge'");
    EXPECT_EQ(judged[0]["n"], 2);
}

TEST_F(ChatFlow, GoalCommandsAnswerOnTheCardWithoutAModel) {
    chat().send("/goal status");
    // Before the first chat there may be no card to answer on, and the text is then looked for
    // anywhere on the page. The fallback applies only if the card is missing: a card with other
    // text gives false and the wait goes on.
    chat().wait_for("document.querySelector('.command-reply[data-command=goal]')?.innerText"
                    ".includes('Start or open a chat before using /goal.') ?? "
                    "document.body.innerText.includes('Start or open a chat before using /goal.')");
    provider().set_reply("fake-chat", text_reply({"Hello."}));
    chat().send_and_wait_for_answer("Hi", "Hello.");
    chat().send("/goal limit 0");
    // Comparing with true turns the undefined of a missing card into a plain false, so the wait
    // can go on.
    chat().wait_for("document.querySelector('.command-reply[data-command=goal]')?.innerText"
                    ".includes('Goal limit must be at least 1 turn.') === true");
    chat().send("/help");
    chat().wait_for("document.querySelector('.command-reply[data-command=help]')?.innerText"
                    ".includes('/goal <text>|status|pause|resume|clear|limit <turns>') === true");
    // Only "Hi" reached the model; the three commands were answered by the program itself.
    EXPECT_EQ(chat_request_bodies().size(), 1U) << "commands ask no model";
}

TEST_F(ChatFlow, StatusShowsEachOfItsItemsOnALineOfItsOwn) {
    const std::string shown = status_after_a_turn();
    const auto lines = lines_of(shown);
    // The prefix must stand at the beginning of a line, so an item that was run together with the
    // one before it is not counted.
    const auto starts = [&](std::string_view prefix) {
        return std::ranges::count_if(
            lines, [&](const std::string& line) { return line.starts_with(prefix); });
    };
    // Exactly one is asked for: zero would mean that items share a line, and two that one is
    // repeated.
    EXPECT_EQ(starts("This chat right now"), 1) << shown;
    EXPECT_EQ(starts("Model: "), 1) << shown;
    EXPECT_EQ(starts("Workspace: "), 1) << shown;
    EXPECT_EQ(starts("Terminal access: "), 1) << shown;
    EXPECT_EQ(starts("Web access: "), 1) << shown;
    // This line is compared as a whole, so nothing else may follow the style on it. Balanced is
    // the style in use when none has been chosen.
    EXPECT_EQ(std::ranges::count(lines, "Working Style: Balanced"), 1) << shown;
    EXPECT_EQ(starts("Quick actions: /new, "), 1) << shown;
}

TEST_F(ChatFlow, StatusNamesACustomWorkingStyleThatTheTurnUses) {
    // The style's lines are stored as a JSON list, and the setting below names the style by its id
    // as a JSON string. Both rows are needed: one defines the style and the other selects it.
    chat().execute("INSERT INTO assistant_working_styles (id, name, prompt_lines_json) "
                   "VALUES ('terse', 'Terse', '[\"- Answer in one line.\"]')");
    chat().execute("INSERT OR REPLACE INTO settings (key, value) "
                   "VALUES ('default_working_style', '\"terse\"')");
    // The page is loaded again before the turn, so the changed setting is in effect for both the
    // status and the request.
    ASSERT_TRUE(session().driver().refresh());
    chat().wait_for_main_screen();

    const auto lines = lines_of(status_after_a_turn());
    EXPECT_EQ(std::ranges::count(lines, "Working Style: Terse"), 1);
    EXPECT_EQ(std::ranges::count(lines, "Working Style: Balanced"), 0);
    const auto bodies = chat_request_bodies();
    ASSERT_EQ(bodies.size(), 1U);
    // The request is checked too, so the status cannot name one style while the model is told
    // another.
    EXPECT_NE(bodies[0].find("Current preset: Terse"), std::string::npos) << bodies[0];
}

TEST_F(ChatFlow, StatusShowsTheContextMakeupAndTheLastRequestAfterATurn) {
    const std::string shown = status_after_a_turn();
    const auto lines = lines_of(shown);
    // The position of this line is kept, since the two lines behind it are checked relative to it.
    const auto window = std::ranges::find_if(
        lines, [](const std::string& line) { return line.starts_with("Context window: "); });
    ASSERT_NE(window, lines.end()) << shown;
    // At least three entries have to remain from here on, because the checks below read one and
    // two lines further.
    ASSERT_GE(std::distance(window, lines.end()), 3) << shown;
    EXPECT_TRUE(window[1].starts_with("Context makeup: startup ")) << shown;
    // The line's parts are checked by their names and not by their numbers, which depend on the
    // size of the instructions sent.
    EXPECT_NE(window[1].find(" • chat "), std::string::npos) << shown;
    EXPECT_NE(window[1].find(" • top cost "), std::string::npos) << shown;
    // The scripted reply reports 40 input and 12 output tokens.
    EXPECT_EQ(window[2], "Last request: 40 input • 12 output") << shown;
}

} // namespace
} // namespace tarn::e2e
