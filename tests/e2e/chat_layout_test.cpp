#include <algorithm>
#include <string>
#include <vector>

#include "chat_app_test.hpp"
#include "scripted_tool_turns.hpp"

namespace tarn::e2e {
namespace {

using testing::ScriptedReply;

struct Size {
    int width;
    int height;
};

// The smallest window the program allows, and one just under the width where the chat once
// stopped fitting.
constexpr Size kSmallSizes[] = {{800, 600}, {1000, 700}};

// An answer long enough to scroll, with a code line and a table wider than any small window.
std::string long_answer(int number) {
    std::string text = fmt::format("Answer {} begins.\n\n", number);
    for (int line = 1; line <= 30; ++line) {
        text += fmt::format("Line {} of answer {}.\n\n", line, number);
    }
    text += "```text\n" + std::string(400, 'x') + "\n```\n\n";
    text += "| " + std::string(300, 'a') + " | " + std::string(300, 'b') + " |\n| --- | --- |\n";
    text += "| 1 | 2 |\n\n";
    text += fmt::format("Answer {} ends.", number);
    return text;
}

// Nothing of the page lies beyond the window: no scrolling of the page itself in either
// direction.
constexpr const char* kPageFits =
    "(() => { const page = document.scrollingElement;"
    " return page.scrollWidth <= page.clientWidth && page.scrollHeight <= page.clientHeight"
    " && document.body.scrollWidth <= window.innerWidth; })()";

// Every button of the composer lies inside the window and is what a click at its centre hits.
constexpr const char* kComposerButtonsReachable = R"JS(
    return [...document.querySelectorAll('.composer button')].map((button) => {
      const box = button.getBoundingClientRect();
      const x = box.left + box.width / 2;
      const y = box.top + box.height / 2;
      const hit = document.elementFromPoint(x, y);
      return {
        label: button.innerText.trim(),
        inside: box.left >= 0 && box.top >= 0 && box.right <= window.innerWidth
          && box.bottom <= window.innerHeight && box.width > 0 && box.height > 0,
        hit: hit !== null && button.contains(hit),
        enabled: !button.disabled,
      };
    });)JS";

class ChatLayout : public ChatAppTest {
protected:
    void resize(Size size) {
        auto rect = driver().set_window_size(size.width, size.height);
        ASSERT_TRUE(rect) << rect.error();
        chat().wait_for(fmt::format("window.innerWidth === {} && window.innerHeight === {}",
                                    size.width, size.height));
    }

    // Two turns whose answers together are far taller than the window; the model answers the
    // next prompt with `next`.
    void fill_transcript(ScriptedReply next = text_reply("Done.")) {
        provider().set_replies(
            "fake-chat", {text_reply(long_answer(1)), text_reply(long_answer(2)), std::move(next)});
        chat().send_and_wait_for_answer("Tell me a long story", "Answer 1 ends.");
        chat().send("And another one");
        chat().wait_for("document.querySelectorAll('.message--assistant')[1]?.textContent"
                        ".includes('Answer 2 ends.')");
        chat().wait_for_idle();
    }

    // Every composer button is inside the window and takes a click there; those of `labels` are
    // there and enabled.
    void expect_composer_reachable(const std::vector<std::string>& labels) {
        // Typed text reaches the composer's state a little after the keys.
        chat().wait_for(fmt::format(
            "(() => {{ const enabled = [...document.querySelectorAll('.composer button')]"
            ".filter((button) => !button.disabled).map((button) => button.innerText.trim());"
            " return {}.every((label) => enabled.includes(label)); }})()",
            to_json_text(Json(labels))));
        const Json buttons = evaluate(kComposerButtonsReachable);
        for (const auto& button : buttons) {
            EXPECT_TRUE(button["inside"].get<bool>()) << button;
            EXPECT_TRUE(button["hit"].get<bool>()) << button;
        }
        for (const auto& label : labels) {
            const auto found = std::find_if(buttons.begin(), buttons.end(),
                                            [&](const Json& b) { return b["label"] == label; });
            ASSERT_NE(found, buttons.end()) << label << " missing from " << buttons;
            EXPECT_TRUE((*found)["enabled"].get<bool>()) << *found;
        }
    }
};

TEST_F(ChatLayout, TheWholeChatFitsSmallWindowsWithTheComposerReachable) {
    // A running turn adds its buttons to the composer; they must fit as well.
    ScriptedReply stalled = text_reply("Working on");
    stalled.stall_after_events = 2; // the role chunk, then the text
    fill_transcript(stalled);
    chat().type("Write an essay");
    for (const Size size : kSmallSizes) {
        SCOPED_TRACE(fmt::format("{}x{}", size.width, size.height));
        ASSERT_NO_FATAL_FAILURE(resize(size));
        chat().wait_for(kPageFits);
        expect_composer_reachable({"Send"});
    }

    chat().send("Write an essay");
    chat().wait_for("document.querySelectorAll('.message--assistant')[2]?.textContent"
                    ".includes('Working on')");
    chat().type("And a summary");
    for (const Size size : kSmallSizes) {
        SCOPED_TRACE(fmt::format("{}x{} during a turn", size.width, size.height));
        ASSERT_NO_FATAL_FAILURE(resize(size));
        chat().wait_for(kPageFits);
        expect_composer_reachable({"Steer", "Interrupt", "Stop", "Queue"});
        save_screenshot(fmt::format("turn-running-{}x{}", size.width, size.height));
    }
    chat().click_in(".composer", "Stop");
    chat().wait_for_idle();
}

TEST_F(ChatLayout, TheChatWithATranscriptAsTheWindowShowsIt) {
    fill_transcript();
    for (const Size size : {Size{1920, 1080}, Size{1000, 700}, Size{800, 600}}) {
        SCOPED_TRACE(fmt::format("{}x{}", size.width, size.height));
        ASSERT_NO_FATAL_FAILURE(resize(size));
        chat().wait_for(kPageFits);
        auto png = driver().screenshot();
        ASSERT_TRUE(png) << png.error();
        ASSERT_GT(png->size(), 8U);
        EXPECT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        save_screenshot(fmt::format("chat-{}x{}", size.width, size.height));
    }
}

TEST_F(ChatLayout, SendingWhileScrolledUpBringsTheNewPromptIntoViewAndAJumpFollowsTheReply) {
    // A short first piece, so that the prompt above it stays in view while the turn runs.
    ScriptedReply stalled = text_reply("Answer 3 begins.");
    stalled.stall_after_events = 2; // the role chunk, then the text
    fill_transcript(stalled);
    ASSERT_NO_FATAL_FAILURE(resize({1000, 700}));
    const std::string scrolled_up = "(() => { const list = document.querySelector('.message-list');"
                                    " list.scrollTop = 0; list.dispatchEvent(new Event('scroll'));"
                                    " return list.scrollTop === 0; })()";
    const std::string at_bottom =
        "(() => { const list = document.querySelector('.message-list');"
        " return list.scrollHeight - list.scrollTop - list.clientHeight < 2; })()";
    const std::string jump = "document.querySelector('.message-list__jump')";
    chat().wait_for(scrolled_up);

    chat().send("One more question");
    chat().wait_for(
        "(() => { const list = document.querySelector('.message-list').getBoundingClientRect();"
        " const prompts = document.querySelectorAll('.message--user');"
        " const newest = prompts[prompts.length - 1];"
        " if (prompts.length !== 3 || !newest.textContent.includes('One more question'))"
        "   return false;"
        " const box = newest.getBoundingClientRect();"
        " return box.top >= list.top && box.bottom <= list.bottom; })()");
    chat().wait_for("document.querySelectorAll('.message--assistant')[2]?.textContent"
                    ".includes('Answer 3 begins.')");
    chat().wait_for(at_bottom);
    EXPECT_EQ(evaluate(std::string("return ") + jump + " === null;"), true)
        << "following the reply, there is nothing to jump to";

    chat().wait_for(scrolled_up);
    chat().wait_for(jump + "?.innerText.trim() === 'Jump to latest'");
    save_screenshot("jump-to-latest-1000x700");
    chat().click_in(".message-list-frame", "Jump to latest");
    chat().wait_for(at_bottom);
    chat().wait_for(jump + " === null");

    chat().click_in(".composer", "Stop");
    chat().wait_for_idle();
}

} // namespace
} // namespace tarn::e2e
