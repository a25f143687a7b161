// A web-page watcher made from the task screen's starter library: its page is fetched behind the
// backend's public address guard, so a watcher pointed at this machine is refused, fetches
// nothing, and says why on its row, its card and its recent activity.
#include <chrono>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "chat_app_test.hpp"
#include "fakes/http_server.hpp"

namespace tarn::e2e {
namespace {

using namespace std::chrono_literals;

class TaskSources : public ChatAppTest {
protected:
    TaskSources() {
        site_.route("/price", [](const auto&, auto& reply) { reply.send(200, "12 EUR"); });
    }

    testing::LoopbackHttpServer site_;
};

TEST_F(TaskSources, AWatcherOfAPageOnThisMachineIsRefusedByTheAddressGuard) {
    evaluate(kFormHelpers);
    click(".main-header", "Tasks");
    // Without tasks the screen opens on the library.
    click(".task-library", "Price Drop Watcher");
    chat().wait_for("document.querySelector('[name=\"task-name\"]')?.value === 'Price Drop "
                    "Watcher'");
    call("choose", "task-source", "__vesk_builtin__\nweb_fetch");
    call("type", "task-source-field-url", fmt::format("http://127.0.0.1:{}/price", site_.port()));
    call("choose", "task-provider", "fake-provider");
    call("type", "task-model", "fake-chat");
    click(".task-editor", "Continue");
    click(".task-editor", "Continue");
    click(".task-editor", "Save");
    chat().wait_for(
        "window.__forms.text('.tasks-screen__notice')?.startsWith('Task saved') === true");
    const Json saved = chat().sql("SELECT cron_expression, payload_json FROM scheduled_jobs");
    ASSERT_EQ(saved.size(), 1U) << saved;
    EXPECT_EQ(saved[0]["cron_expression"], "0 */6 * * *");
    EXPECT_EQ(Json::parse(saved[0]["payload_json"].get<std::string>())["sourceToolName"],
              "web_fetch");

    click(".task-row", "Run now");
    click(".task-run-now", "Run now");
    Json runs;
    for (int tries = 0; tries < 100; ++tries) {
        runs = chat().sql("SELECT status, error FROM scheduled_job_dispatches");
        if (runs.size() == 1 && runs[0]["status"] == "failed") {
            break;
        }
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(runs.size(), 1U) << runs;
    EXPECT_EQ(runs[0]["status"], "failed") << runs;
    EXPECT_EQ(runs[0]["error"], "Only public web addresses are allowed.") << runs;
    chat().wait_for("window.__forms.text('.task-row__error') === 'Only public web addresses are "
                    "allowed.'");
    // The task and its recent activity give the same reason.
    evaluate("document.querySelector('.task-row__main')?.click()");
    chat().wait_for("window.__forms.text('.task-detail dd') === 'Needs attention'");
    EXPECT_EQ(evaluate("return window.__forms.text('.task-detail__error')"),
              Json("Only public web addresses are allowed."));
    chat().wait_for("window.__forms.text('.task-activity__reason') === 'Only public web addresses "
                    "are allowed.'");
    EXPECT_EQ(evaluate("return window.__forms.text('.task-activity__error strong')"),
              Json("Task could not run"));
    EXPECT_TRUE(site_.requests().empty()) << "the page on this machine was fetched";
    EXPECT_TRUE(chat_request_bodies().empty()) << "the model was asked";
}

} // namespace
} // namespace tarn::e2e
