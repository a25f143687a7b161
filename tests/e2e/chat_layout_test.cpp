/*
 * Drives the chat program through its page at several window sizes and checks there that each
 * screen fits and that its main controls can be clicked. The constants hold JavaScript that
 * measures the page; the fixture's methods feed it selectors or button labels, wait until the
 * layout settles and save a screenshot. The walk methods go from screen to screen, and those that
 * start at the chat also end there, so that the next walk can follow. The tests resize the window
 * before they measure, and they write task, agent and settings rows straight to the database to
 * reach the screens that depend on them. That makes the order of the phases matter: the walk of
 * the empty agents screen comes before the agent rows are added, and onboarding comes last because
 * it needs the providers gone.
 */
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chat_app_test.hpp"
#include "scripted_tool_turns.hpp"

namespace tarn::e2e {
namespace {

using testing::ScriptedReply;

// The smallest window the program allows, and one just under the width where the chat once
// stopped fitting.
constexpr WindowSize kSmallSizes[] = {{800, 600}, {1000, 700}};

// An answer long enough to scroll, with a code line and a table wider than any small window.
std::string long_answer(int number) {
    // The blank line after each line makes it a Markdown paragraph of its own, so one answer is
    // more than thirty paragraphs tall.
    std::string text = fmt::format("Answer {} begins.\n\n", number);
    for (int line = 1; line <= 30; ++line) {
        text += fmt::format("Line {} of answer {}.\n\n", line, number);
    }
    // A run of 400 letters without a space gives the line no place to wrap, so the code box must
    // scroll by itself instead of widening the page. The two table cells of 300 letters do the
    // same for tables.
    text += "```text\n" + std::string(400, 'x') + "\n```\n\n";
    text += "| " + std::string(300, 'a') + " | " + std::string(300, 'b') + " |\n| --- | --- |\n";
    text += "| 1 | 2 |\n\n";
    // This line is the last of the answer, so a test that waits for it knows that the whole text
    // has arrived.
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

// What keeps the screen from fitting the window: the page or a box that scrolls sideways (boxes
// of wide content apart: code, tables, diagrams, tool output, diffs), a shown control that
// reaches past either side, and each control of `keys` (CSS selectors, or "button=" and the first
// line of a button's text) that is not wholly inside the window or not what a click at its
// centre hits. Empty when everything fits.
constexpr const char* kLayoutProblems = R"JS(((keys) => {
    const wideContent = 'pre, table, .mermaid-diagram, .tool-call__result, .change-preview__hunk';
    const name = (element) => element.tagName.toLowerCase()
      + (element.className && typeof element.className === 'string'
        ? '.' + element.className.trim().split(/\s+/).join('.') : '')
      + (element.innerText ? ' "' + element.innerText.trim().slice(0, 40) + '"' : '');
    const shown = (element) => element.getClientRects().length > 0
      && getComputedStyle(element).visibility !== 'hidden';
    const problems = [];
    const page = document.scrollingElement;
    if (page.scrollWidth > page.clientWidth || document.body.scrollWidth > window.innerWidth) {
      problems.push(`the page scrolls sideways: ${page.scrollWidth} > ${page.clientWidth}`);
    }
    for (const element of document.querySelectorAll('#root *')) {
      const overflow = getComputedStyle(element).overflowX;
      if ((overflow === 'auto' || overflow === 'scroll') && shown(element)
          && element.scrollWidth > element.clientWidth + 1 && !element.closest(wideContent)) {
        problems.push(`${name(element)} scrolls sideways: ${element.scrollWidth} > ${element.clientWidth}`);
      }
    }
    for (const control of document.querySelectorAll('#root button, #root input, #root select, #root textarea')) {
      if (!shown(control) || control.closest(wideContent)) continue;
      const box = control.getBoundingClientRect();
      if (box.left < -0.5 || box.right > window.innerWidth + 0.5) {
        problems.push(`${name(control)} reaches past the side: ${box.left}..${box.right}`);
      }
    }
    const firstLine = (button) => button.innerText.trim().split('\n')[0].trim();
    const matching = (key) => key.startsWith('button=')
      ? [...document.querySelectorAll('#root button')].filter((b) => firstLine(b) === key.slice(7))
      : [...document.querySelectorAll(key)];
    for (const key of keys) {
      const control = matching(key).find(shown);
      if (!control) { problems.push(`${key} is not shown`); continue; }
      const box = control.getBoundingClientRect();
      if (box.left < -0.5 || box.top < -0.5 || box.right > window.innerWidth + 0.5
          || box.bottom > window.innerHeight + 0.5) {
        problems.push(`${key} is not inside the window: ${JSON.stringify(box)}`);
        continue;
      }
      const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      if (!hit || !control.contains(hit)) problems.push(`${key} is covered by ${hit ? name(hit) : 'nothing'}`);
    }
    return problems;
  }))JS";

// Clicks the first button inside `scope` whose first line reads `label` (a choice carries its
// hint below its label); answers whether it clicked.
constexpr const char* kClickByFirstLine = R"JS(((scope, label) => {
    const root = document.querySelector(scope);
    const button = root && [...root.querySelectorAll('button')]
      .find((b) => b.innerText.trim().split('\n')[0].trim() === label && !b.disabled);
    if (!button) return false;
    button.click();
    return true;
  }))JS";

// The methods share one page and assume the state the previous step left: the chat must be on
// screen before walk_main_screens or walk_agents_list, and the onboarding screen must be coming up
// before walk_onboarding. Failed fit checks are recorded without ending the walk, so one run
// reports the problems of many screens.
class ChatLayout : public ChatAppTest {
protected:
    // Two turns whose answers together are far taller than the window; the model answers the
    // next prompt with `next`.
    void fill_transcript(ScriptedReply next = text_reply("Done.")) {
        // The replies are used in the order of the requests: the first two go to the prompts
        // below, and `next` is left for whatever the test sends afterwards. A test that needs a
        // turn to stay open passes a stalled reply here.
        provider().set_replies(
            "fake-chat", {text_reply(long_answer(1)), text_reply(long_answer(2)), std::move(next)});
        chat().send_and_wait_for_answer("Tell me a long story", "Answer 1 ends.");
        chat().send("And another one");
        // Index 1 is the second answer. Until that message exists the expression is undefined,
        // which counts as not yet true, so the wait goes on instead of failing.
        chat().wait_for("document.querySelectorAll('.message--assistant')[1]?.textContent"
                        ".includes('Answer 2 ends.')");
        // The turn must be over before a test sends its own prompt, because a prompt sent during a
        // running turn is queued instead of starting at once.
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
        // This reads all buttons of the composer, the disabled ones too, since a disabled button
        // that lies outside the window is a layout problem as well.
        const Json buttons = evaluate(kComposerButtonsReachable);
        for (const auto& button : buttons) {
            // The two checks do not stop the test, so one run names each button that is out of
            // place.
            EXPECT_TRUE(button["inside"].get<bool>()) << button;
            EXPECT_TRUE(button["hit"].get<bool>()) << button;
        }
        for (const auto& label : labels) {
            const auto found = std::find_if(buttons.begin(), buttons.end(),
                                            [&](const Json& b) { return b["label"] == label; });
            // Stopping here matters: the next line reads through `found`, which must not be done
            // with the end iterator.
            ASSERT_NE(found, buttons.end()) << label << " missing from " << buttons;
            EXPECT_TRUE((*found)["enabled"].get<bool>()) << *found;
        }
    }

    // The screen fits the window as kLayoutProblems sees it, once its layout has settled; it is
    // saved as `name` and the window's size.
    void expect_screen_fits(std::string_view name, WindowSize size,
                            const std::vector<std::string>& keys = {}) {
        SCOPED_TRACE(name);
        // The JSON text of the list is also a valid JavaScript array, so it can be pasted into the
        // script as the argument. Quotes inside a selector are escaped on the way: [name="apiKey"]
        // arrives as "[name=\"apiKey\"]".
        const std::string keys_text = to_json_text(Json(keys));
        // The condition is the number of problems, asked again until it is zero or five seconds
        // have passed, so a menu or panel that is still moving does not count as a fault.
        const auto settled = session().wait_until(
            fmt::format("{}({}).length === 0", kLayoutProblems, keys_text), 5s);
        // The script runs once more to put the problems into the message. The failure is not
        // fatal, so the screenshot below is still saved and shows the screen that did not fit.
        if (!settled) {
            ADD_FAILURE()
                << evaluate(fmt::format("return {}({});", kLayoutProblems, keys_text)).dump(2);
        }
        // The size is part of the name, so the rounds of one walk do not overwrite each other:
        // "walk-chat" at 1000 by 700 is saved as walk-chat-1000x700.
        save_screenshot(fmt::format("{}-{}x{}", name, size.width, size.height));
    }

    // Clicks the button of `scope` whose first line is `label`, once it is there and enabled.
    void click_first_line(std::string_view scope, std::string_view label) {
        // The click happens inside the awaited condition. The script answers false while the
        // button is missing or disabled, and true in the same run that clicks it, so waiting and
        // clicking cannot fall apart when the page redraws between them.
        chat().wait_for(fmt::format("{}({}, {})", kClickByFirstLine, to_json_text(Json(scope)),
                                    to_json_text(Json(label))));
    }

    // The chat with its transcript, its project folder panel, the Inbox, the Playbooks, every
    // settings section and a new provider's form, the agents screen and the steps of a new agent's
    // dialog.
    void walk_main_screens(WindowSize size) {
        // The check starts from the chat screen. Apart from the submit button, the keys are one
        // control from each region: the text box, the sidebar and the folder picker.
        expect_screen_fits("walk-chat", size,
                           with_header({".composer textarea", ".composer button[type=submit]",
                                        ".chat-sidebar__new", ".workspace-picker__current"}));

        // Without a chat in the sidebar the selector gives null and the click throws in the page,
        // so a transcript has to exist before this walk.
        evaluate("document.querySelector('.chat-sidebar__row .chat-sidebar__menu-toggle').click();"
                 " return null;");
        chat().wait_for("document.querySelector('.chat-sidebar [role=menu]') !== null");
        expect_screen_fits("walk-sidebar-row-menu", size,
                           {"button=Pin conversation", "button=Export", "button=Delete..."});
        // The menu has to be gone before the next check, because it lies over other controls and
        // would be reported as covering them.
        chat().press("Escape");
        chat().wait_for("document.querySelector('.chat-sidebar [role=menu]') === null");

        evaluate("document.querySelector('.workspace-picker__current').click(); return null;");
        chat().wait_for("document.querySelector('.workspace-picker__panel') !== null");
        // Labels are compared exactly. This one ends in the single character for an ellipsis,
        // while "Delete..." above ends in three full stops.
        expect_screen_fits("walk-project-folder", size,
                           {".workspace-picker__panel", "button=Choose folder…"});
        chat().press("Escape");
        chat().wait_for("document.querySelector('.workspace-picker__panel') === null");

        chat().click_in(".main-header", "Inbox");
        // Waiting for a paragraph inside the screen, not just for the screen, makes sure that
        // there is content to measure.
        chat().wait_for("document.querySelector('[data-screen=\"inbox\"] p') !== null");
        expect_screen_fits("walk-inbox", size, with_header({".main-header__inbox"}));
        // The header button works as a switch: the second click leaves the screen again, and the
        // composer's return shows that the chat is back. The Playbooks, Tasks and Agents steps
        // below rely on the same behaviour.
        chat().click_in(".main-header", "Inbox");
        chat().wait_for("document.querySelector('.composer') !== null");

        chat().click_in(".main-header", "Playbooks");
        chat().wait_for("document.querySelector('.playbooks__templates') !== null");
        expect_screen_fits("walk-playbooks", size,
                           with_header({".main-header__playbooks", ".playbooks__new"}));
        chat().click_in(".main-header", "Playbooks");
        chat().wait_for("document.querySelector('.composer') !== null");

        chat().click_in(".main-header", "Settings");
        chat().wait_for("document.querySelector('.settings-view') !== null");
        // The section names are read from the page, so a section added to the settings is walked
        // without a change here. Each one needs an aria-label, as the label is turned into a
        // string and used in the selectors below.
        const Json sections = evaluate("return [...document.querySelectorAll('.settings-section')]"
                                       ".map((section) => section.getAttribute('aria-label'));");
        // With an empty list the loop below would check nothing and still pass.
        ASSERT_GE(sections.size(), 1U);
        for (const auto& section : sections) {
            const std::string label = section.get<std::string>();
            // Settings are taller than a small window, and the fit check wants the section's
            // heading inside it from top to bottom, so each section is scrolled into view first.
            evaluate("document.querySelector(`.settings-section[aria-label=\"${arguments[0]}\"]`)"
                     ".scrollIntoView(); return null;",
                     Json::array({label}));
            // Only the file name uses the changed label; the selectors keep the original. A
            // section labelled "My Section" is saved as walk-settings-My-Section with the size
            // after it.
            std::string slug = label;
            std::ranges::replace(slug, ' ', '-');
            expect_screen_fits(
                "walk-settings-" + slug, size,
                with_header({fmt::format(".settings-section[aria-label=\"{}\"] h2", label)}));
        }
        click_first_line(".settings-view", "Add provider");
        chat().wait_for("document.querySelector('.settings-view form') !== null");
        // Aligning the form's lower end with the window brings the buttons at its foot into view,
        // where the check for Cancel looks.
        evaluate("document.querySelector('.settings-view form').scrollIntoView({ block: 'end' });"
                 " return null;");
        expect_screen_fits("walk-settings-new-provider", size, {"button=Cancel"});
        // The scope is the form itself, so a Cancel button elsewhere in the settings cannot be
        // taken by mistake.
        click_first_line(".settings-view form", "Cancel");
        click_first_line(".settings-view", "← Back to chat");
        chat().wait_for("document.querySelector('.composer') !== null");

        chat().click_in(".main-header", "Tasks");
        // The three rows are the ones the test inserted as walk-1 to walk-3. With another number
        // of tasks this wait never comes true.
        chat().wait_for("document.querySelectorAll('.task-row').length === 3");
        // For the row of walk-3 the check covers the last button of its menu, the control most
        // likely to be pushed out by the long label and error text.
        expect_screen_fits(
            "walk-tasks", size,
            with_header({"button=New task", "[data-task-id=\"walk-3\"] .task-row__next",
                         "[data-task-id=\"walk-3\"] .task-row__menu button:last-child"}));
        chat().click_in(".main-header", "Tasks");
        chat().wait_for("document.querySelector('.composer') !== null");

        chat().click_in(".main-header", "Agents");
        chat().wait_for("document.querySelector('[data-screen=\"agents\"]') !== null");
        expect_screen_fits("walk-agents", size, with_header({"button=Create your first agent"}));
        // This button belongs to the screen without agents; with rows, walk_agents_list looks for
        // "New agent" instead. So the walk has to run before any agent is stored.
        click_first_line("[data-screen=\"agents\"]", "Create your first agent");
        // Each step of the dialog, with what it needs to go on.
        const std::pair<const char*, std::vector<const char*>> steps[] = {
            {"Reachability", {"Local only"}},
            {"Model", {}},
            {"Environment", {"Private workspace", "Host"}},
        };
        // The heading is awaited before anything is clicked. Cancel and Continue have the same
        // labels on each step, so without the wait a click could still land on the step before.
        for (const auto& [title, choices] : steps) {
            chat().wait_for(
                fmt::format("document.querySelector('.agent-dialog h3')?.textContent === {}",
                            to_json_text(Json(title))));
            // The choices are clicked in the listed order: for Environment first "Private
            // workspace", then "Host". Model has an empty list, so the walk goes on with what the
            // step already shows.
            for (const char* choice : choices) {
                click_first_line(".agent-dialog", choice);
            }
            expect_screen_fits(fmt::format("walk-agent-dialog-{}", title), size,
                               {".agent-dialog h3", "button=Cancel", "button=Continue"});
            // The click waits until Continue is enabled, so a step whose choices were not enough
            // ends the wait with a failure here instead of being skipped.
            click_first_line(".agent-dialog", "Continue");
        }
        chat().wait_for("document.querySelector('[name=\"agent-name\"]') !== null");
        expect_screen_fits("walk-agent-dialog-name", size, {"[name=\"agent-name\"]"});
        // The dialog is left without creating an agent, because the walk at the next window size
        // needs the empty screen once more.
        click_first_line(".agent-dialog", "Cancel");
        chat().click_in(".main-header", "Agents");
        chat().wait_for("document.querySelector('.composer') !== null");
    }

    // The agents screen with rows.
    void walk_agents_list(WindowSize size) {
        chat().click_in(".main-header", "Agents");
        // The count matches the rows walk-1 to walk-3 that the test adds between the two walks.
        chat().wait_for("document.querySelectorAll('.agent-row').length === 3");
        expect_screen_fits(
            "walk-agents-list", size,
            with_header({"button=New agent", "[data-agent-id=\"walk-1\"] .agent-row__status"}));
        chat().click_in(".main-header", "Agents");
        chat().wait_for("document.querySelector('.composer') !== null");
    }

    // The welcome, the restore path's first step and the fresh path's steps.
    void walk_onboarding(WindowSize size) {
        // Unlike the other walks, this one does not return to where it began: it stops at the
        // finish step and leaves the last button unpressed. The caller therefore reloads the page
        // before each round.
        chat().wait_for("document.querySelector('[data-screen=\"onboarding\"]') !== null");
        expect_screen_fits("walk-onboarding-welcome", size,
                           {"button=Get Started", "button=Restore with Data Sync", ".mode-switch"});
        click_first_line(".onboarding", "Restore with Data Sync");
        wait_for_step("sign-in");
        // The step's frame can be there before its form, so the input is awaited as well before
        // the layout is measured.
        chat().wait_for("document.querySelector('[data-step=sign-in] input') !== null");
        expect_screen_fits("walk-onboarding-sign-in", size, {"button=Start fresh instead"});
        // This link leaves the restore path and leads to the first step of the fresh path, so both
        // paths are seen in one pass.
        click_first_line(".onboarding", "Start fresh instead");
        wait_for_step("model");
        expect_screen_fits("walk-onboarding-model", size,
                           {"button=Back", "button=Skip for now", ".progress-dots"});
        // The whole first line has to equal the label, so the choice further down whose label
        // merely begins with the same word is not clicked here.
        click_first_line(".account-options", "OpenAI");
        chat().wait_for("document.querySelector('[name=\"apiKey\"]') !== null");
        expect_screen_fits(
            "walk-onboarding-model-account", size,
            {"[name=\"apiKey\"]", "button=Connect", "button=Back", "button=Skip for now"});
        // A custom endpoint that refuses the key.
        click_first_line(".account-options", "OpenAI Compatible");
        // The helpers live on the page's window object and are lost with each page load, so every
        // walk installs them again.
        evaluate(kFormHelpers);
        // The script types and answers whether it could, so the wait repeats it until the field of
        // the newly chosen account is there.
        chat().wait_for(fmt::format("window.__forms.type('baseUrl', {})",
                                    to_json_text(Json(provider().base_url() + "/v1"))));
        // The test has told the provider to require a different key, so the connection attempt
        // below is refused and the form shows its alert.
        chat().wait_for("window.__forms.type('apiKey', 'a-wrong-key')");
        click_first_line(".online-account-setup", "Connect");
        chat().wait_for("document.querySelector('.online-account-setup [role=alert]') !== null");
        expect_screen_fits(
            "walk-onboarding-connect-failed", size,
            {"button=Continue anyway", "button=Retry", "button=Back", "button=Skip for now"});
        click_first_line(".onboarding", "Skip for now");
        click_first_line(".onboarding", "Continue");
        wait_for_step("extensions");
        expect_screen_fits("walk-onboarding-extensions", size, {"button=Back", "button=Continue"});
        click_first_line(".onboarding", "Continue");
        wait_for_step("finish");
        expect_screen_fits("walk-onboarding-finish", size, {"button=Let's Go"});
    }

    // The names used here are sign-in, model, extensions and finish. Waiting for the step before
    // clicking matters because Back, Continue and Skip carry the same labels on several steps.
    void wait_for_step(std::string_view step) {
        chat().wait_for(fmt::format("document.querySelector('[data-step=\"{}\"]') !== null", step));
    }

    // `keys` and the header's buttons.
    static std::vector<std::string> with_header(std::vector<std::string> keys) {
        // The list is taken by value, so the caller's keys stay as they are. A single key such as
        // ".main-header__inbox" comes back as three.
        keys.insert(keys.end(), {".main-header__agents", ".main-header__settings"});
        return keys;
    }
};

// The fit is checked in two states, with the composer ready to send and with a turn running,
// because the second state brings more buttons into the same width.
TEST_F(ChatLayout, TheWholeChatFitsSmallWindowsWithTheComposerReachable) {
    // A running turn adds its buttons to the composer; they must fit as well.
    ScriptedReply stalled = text_reply("Working on");
    // With one piece of text the reply has sent all its words by then but never ends, so the turn
    // stays open until Stop is clicked.
    stalled.stall_after_events = 2; // the role chunk, then the text
    fill_transcript(stalled);
    // The text stays unsent so that the loop can check an enabled Send button at each size.
    chat().type("Write an essay");
    for (const WindowSize size : kSmallSizes) {
        SCOPED_TRACE(fmt::format("{}x{}", size.width, size.height));
        // A fatal failure inside a helper returns only from that helper. The wrapper ends the test
        // as well, so nothing is measured at the wrong size.
        ASSERT_NO_FATAL_FAILURE(resize(size));
        chat().wait_for(kPageFits);
        expect_composer_reachable({"Send"});
    }

    chat().send("Write an essay");
    // The transcript already holds two answers, so the running one is at index 2.
    chat().wait_for("document.querySelectorAll('.message--assistant')[2]?.textContent"
                    ".includes('Working on')");
    // Text in the composer is what makes the buttons for a running turn usable; with nothing typed
    // and nothing pending, Interrupt is disabled.
    chat().type("And a summary");
    for (const WindowSize size : kSmallSizes) {
        SCOPED_TRACE(fmt::format("{}x{} during a turn", size.width, size.height));
        ASSERT_NO_FATAL_FAILURE(resize(size));
        chat().wait_for(kPageFits);
        expect_composer_reachable({"Steer", "Interrupt", "Stop", "Queue"});
        save_screenshot(fmt::format("turn-running-{}x{}", size.width, size.height));
    }
    // The stalled reply never finishes by itself, so the wait for idle depends on this click.
    chat().click_in(".composer", "Stop");
    chat().wait_for_idle();
}

TEST_F(ChatLayout, TheChatWithATranscriptAsTheWindowShowsIt) {
    fill_transcript();
    // The sizes go down from large to small within one page, so the layout has to adapt to each
    // change and not just to the size it was loaded at.
    for (const WindowSize size :
         {WindowSize{1920, 1080}, WindowSize{1000, 700}, WindowSize{800, 600}}) {
        SCOPED_TRACE(fmt::format("{}x{}", size.width, size.height));
        ASSERT_NO_FATAL_FAILURE(resize(size));
        chat().wait_for(kPageFits);
        auto png = driver().screenshot();
        ASSERT_TRUE(png) << png.error();
        // More than eight bytes means there is something behind the signature compared below.
        ASSERT_GT(png->size(), 8U);
        // The length 8 is given so that the comparison covers exactly the eight bytes that open a
        // PNG file.
        EXPECT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        save_screenshot(fmt::format("chat-{}x{}", size.width, size.height));
    }
}

// The sizes of the screen walk: a large screen, and a small window.
constexpr WindowSize kWalkSizes[] = {{1920, 1080}, {1000, 700}};

TEST_F(ChatLayout, EveryScreenFitsALargeScreenAndASmallWindow) {
    fill_transcript();
    // The rows are named walk-1 to walk-3, which the walk looks for. Their due time lies far in
    // the future, so no task starts during the test, and the long label and error text put the
    // row's layout under strain.
    for (int task = 1; task <= 3; ++task) {
        chat().execute(fmt::format(
            "INSERT INTO scheduled_jobs (id, label, job_kind, trigger_kind, cron_expression,"
            " timezone, next_run_at, last_error) VALUES ('walk-{0}', 'Morning summary of the"
            " project notes {0}', 'prompt', 'cron', '0 8 * * *', 'UTC', '2099-01-01T08:00:00.000Z',"
            " 'The last run found no notes to summarise in the chosen folder')",
            task));
    }
    for (const WindowSize size : kWalkSizes) {
        SCOPED_TRACE(fmt::format("{}x{}", size.width, size.height));
        ASSERT_NO_FATAL_FAILURE(resize(size));
        // A fatal failure in one walk ends the test, because the next walk would start from
        // whatever screen the failed one stopped at.
        ASSERT_NO_FATAL_FAILURE(walk_main_screens(size));
    }

    // The agents are added only after the main walk, which needs the agents screen to be empty.
    for (int agent = 1; agent <= 3; ++agent) {
        chat().execute(fmt::format(
            "INSERT INTO bots (id, name, status) VALUES ('walk-{0}', 'Helper {0}', 'stopped')",
            agent));
    }
    // The rows went into the database behind the page's back, so the page is loaded afresh before
    // their list is walked.
    ASSERT_NO_FATAL_FAILURE(reload());
    chat().wait_for_main_screen();
    for (const WindowSize size : kWalkSizes) {
        SCOPED_TRACE(fmt::format("agents at {}x{}", size.width, size.height));
        ASSERT_NO_FATAL_FAILURE(resize(size));
        ASSERT_NO_FATAL_FAILURE(walk_agents_list(size));
    }

    // Without a provider and before onboarding is done, the page starts with onboarding.
    provider().require_api_key("the-right-key");
    // This flag and the provider rows both go, since either one would keep the page from starting
    // with onboarding.
    chat().execute("DELETE FROM settings WHERE key = 'onboarding_complete'");
    chat().execute("DELETE FROM providers");
    for (const WindowSize size : kWalkSizes) {
        SCOPED_TRACE(fmt::format("onboarding at {}x{}", size.width, size.height));
        // The reload stands inside the loop here, as each onboarding walk stops at the finish step
        // and the next one must begin at the welcome.
        ASSERT_NO_FATAL_FAILURE(reload());
        ASSERT_NO_FATAL_FAILURE(resize(size));
        ASSERT_NO_FATAL_FAILURE(walk_onboarding(size));
    }
}

// The list has two states: following the reply at the bottom, or left alone where the user
// scrolled. The test moves between them, first by sending a prompt and then by the jump button,
// while the reply is still open.
TEST_F(ChatLayout, SendingWhileScrolledUpBringsTheNewPromptIntoViewAndAJumpFollowsTheReply) {
    // A short first piece, so that the prompt above it stays in view while the turn runs.
    ScriptedReply stalled = text_reply("Answer 3 begins.");
    stalled.stall_after_events = 2; // the role chunk, then the text
    fill_transcript(stalled);
    ASSERT_NO_FATAL_FAILURE(resize({1000, 700}));
    // The script both scrolls and checks. It also sends the scroll event itself, so the page's
    // handler runs at once, before the position is read; if the list was pulled down again, the
    // wait repeats the whole step.
    const std::string scrolled_up = "(() => { const list = document.querySelector('.message-list');"
                                    " list.scrollTop = 0; list.dispatchEvent(new Event('scroll'));"
                                    " return list.scrollTop === 0; })()";
    // Scroll positions can be fractions, so a gap under two pixels counts as the bottom: a height
    // of 5000 with a position of 4300.5 and 699 visible leaves 0.5.
    const std::string at_bottom =
        "(() => { const list = document.querySelector('.message-list');"
        " return list.scrollHeight - list.scrollTop - list.clientHeight < 2; })()";
    // This is only an expression, and the checks below append their own comparison to it.
    const std::string jump = "document.querySelector('.message-list__jump')";
    chat().wait_for(scrolled_up);

    chat().send("One more question");
    // Three prompts are expected: two from the transcript and this one. The newest must lie wholly
    // between the list's upper and lower edge, so a prompt that is only partly visible does not
    // pass.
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
    // A script given to evaluate needs its own "return", while wait_for takes a bare expression.
    EXPECT_EQ(evaluate(std::string("return ") + jump + " === null;"), true)
        << "following the reply, there is nothing to jump to";

    // The turn is still running, so the list has to stay where the user put it and offer the jump
    // instead of following.
    chat().wait_for(scrolled_up);
    chat().wait_for(jump + "?.innerText.trim() === 'Jump to latest'");
    save_screenshot("jump-to-latest-1000x700");
    chat().click_in(".message-list-frame", "Jump to latest");
    // The click must both move the list and resume following, and only then does the button go
    // away.
    chat().wait_for(at_bottom);
    chat().wait_for(jump + " === null");

    chat().click_in(".composer", "Stop");
    chat().wait_for_idle();
}

} // namespace
} // namespace tarn::e2e
