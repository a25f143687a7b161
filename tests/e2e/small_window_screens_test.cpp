// The Tasks and Agents screens with several rows, in a large and a small window: every row's
// lines and buttons show whole, none under another row or another row's buttons.
#include <string>
#include <vector>

#include "in_reach.hpp"

namespace tarn::e2e {
namespace {

// The large size comes first, so the second pass measures the same page after it has shrunk.
constexpr WindowSize kSizes[] = {{1920, 1080}, {1024, 700}};

class SmallWindowScreens : public InReachTest {};

TEST_F(SmallWindowScreens, EachTaskRowShowsItsNextRunAndItsButtonsWhole) {
    const std::vector<std::string> ids = {"t-1", "t-2", "t-3", "t-4"};
    for (const auto& id : ids) {
        // The id also ends the label, which lets the delete question be matched to its task. The
        // long label and error give the row text that can wrap or be cut off.
        chat().execute(fmt::format(
            "INSERT INTO scheduled_jobs (id, label, job_kind, trigger_kind, cron_expression,"
            " timezone, next_run_at, last_error) VALUES ('{0}', 'Weekly digest of the shared"
            " project folders and their newest files, {0}', 'prompt', 'cron', '0 9 * * 1', 'UTC',"
            " '2099-01-05T09:00:00.000Z', 'The model did not answer within the time allowed for"
            " one run; it will be tried again at the next run')",
            id));
    }
    chat().click_in(".main-header", "Tasks");
    // The count has to match the number of ids inserted above.
    chat().wait_for("document.querySelectorAll('.task-row').length === 4");
    save_guide_picture("tasks");

    for (const WindowSize size : kSizes) {
        SCOPED_TRACE(fmt::format("{}x{}", size.width, size.height));
        // A fatal failure inside a helper leaves just that helper; the wrapper ends the test too,
        // before rows are measured at the wrong size.
        ASSERT_NO_FATAL_FAILURE(resize(size));
        for (const auto& id : ids) {
            const std::string row = fmt::format("[data-task-id=\"{}\"]", id);
            // With 'nearest' the page moves no further than it takes to show the row, and not at
            // all if the row is already in view.
            evaluate(
                fmt::format("document.querySelector({}).scrollIntoView({{ block: 'nearest' }});"
                            " return null;",
                            js(row)));
            expect_in_reach({row + " .task-row__label", row + " .task-row__next",
                             row + " button=Run now", row + " button=Pause",
                             row + " button=Delete"});
            expect_whole_text({row + " .task-row__next"});
            // For a missing element the optional chaining gives undefined, which differs from
            // true, so the check fails without a script error.
            EXPECT_EQ(evaluate(fmt::format("return document.querySelector({})?.textContent"
                                           ".startsWith('Next: ');",
                                           js(row + " .task-row__next"))),
                      true);
        }
        save_screenshot(fmt::format("tasks-{}x{}", size.width, size.height));
    }

    // Delete, as clicked in the last row, asks about that task.
    ASSERT_NO_FATAL_FAILURE(click_centre("[data-task-id=\"t-4\"] button=Delete"));
    chat().wait_for("document.querySelector('.task-delete')?.innerText.includes('t-4')");
}

TEST_F(SmallWindowScreens, EachAgentRowShowsItsStatusAboveItsButtons) {
    const std::vector<std::string> ids = {"a-1", "a-2", "a-3", "a-4", "a-5", "a-6"};
    for (const auto& id : ids) {
        chat().execute(fmt::format(
            "INSERT INTO bots (id, name, status) VALUES ('{0}', 'Scout {0}', 'stopped')", id));
    }
    // The rows went straight into the database, so the page is loaded afresh before it lists them.
    reload();
    chat().wait_for_main_screen();
    chat().click_in(".main-header", "Agents");
    chat().wait_for("document.querySelectorAll('.agent-row').length === 6");
    save_guide_picture("agents");

    for (const WindowSize size : kSizes) {
        SCOPED_TRACE(fmt::format("{}x{}", size.width, size.height));
        ASSERT_NO_FATAL_FAILURE(resize(size));
        for (const auto& id : ids) {
            const std::string row = fmt::format("[data-agent-id=\"{}\"]", id);
            // The status at the screen's foot, where a row's buttons once stayed over it.
            evaluate(fmt::format("document.querySelector({}).scrollIntoView({{ block: 'end' }});"
                                 " return null;",
                                 js(row + " .agent-row__status")));
            // The buttons are left out of this first look: with the status at the foot of the
            // screen, buttons below it can be out of view.
            expect_in_reach({row + " .agent-row__name", row + " .agent-row__status"});
            expect_whole_text({row + " .agent-row__status"});
            evaluate(
                fmt::format("document.querySelector({}).scrollIntoView({{ block: 'nearest' }});"
                            " return null;",
                            js(row + " .agent-row__actions")));
            // Now that the actions are scrolled into view, the status is checked again together
            // with the buttons, since this is where one could cover the other.
            expect_in_reach(
                {row + " .agent-row__status", row + " button=Edit", row + " button=Delete..."});
        }
        // The loop leaves the list scrolled to its last row; back at the top, the picture starts
        // with the first agent.
        evaluate("document.querySelector('.agents-screen').scrollTop = 0; return null;");
        save_screenshot(fmt::format("agents-{}x{}", size.width, size.height));
    }
}

} // namespace
} // namespace tarn::e2e
