// Answers to calls that outlive their page or run into their deadline: the answer of a page that
// has gone is dropped, a late one still reaches its page, and the window goes on answering.
#include <string>
#include <thread>

#include <sys/types.h>

#include "app_test.hpp"
#include "support/mute_host.hpp"
#include "support/process.hpp"

namespace tarn::e2e {
namespace {

constexpr const char* kUnanswered =
    "The computer could not be reached: Timeout: no answer within 10 seconds";

class BridgeReplies : public AppTest {
protected:
    std::string mute_url() const {
        return "ws://127.0.0.1:" + std::to_string(mute_.port()) + "/vesk-tarn-remote";
    }
    void expect_window_answers() {
        EXPECT_TRUE(testing::process_alive(session().app_pid())) << session().program_output();
        EXPECT_EQ(invoke("remote_direct_host_status"), resolved(nullptr));
    }

    // Holds every connection longer than the link's handshake may take.
    testing::MuteHost mute_{40s};
};

TEST_F(BridgeReplies, TheLastOfSeveralCallsRunsIntoItsDeadlineAndIsAnswered) {
    for (int call = 0; call < 3; ++call) {
        EXPECT_EQ(invoke("remote_direct_host_status"), resolved(nullptr));
    }
    EXPECT_EQ(invoke("remote_direct_client_connect", {{"url", mute_url()}}),
              rejected(kUnanswered));
    expect_window_answers();
}

// WebKit lets a message's context go once its page has been quiet a while; these answers fall due
// one after another across that moment.
TEST_F(BridgeReplies, StaggeredCallsThatRunIntoTheirDeadlinesAreEachAnswered) {
    const auto outcome = run(R"JS(
        const calls = [];
        for (let call = 0; call < 24; call++) {
          calls.push(window.__TARN_IPC__.invoke('remote_direct_client_connect', {url: args[0]})
              .then(() => 'answered', (error) => String(error)));
          await new Promise((resolve) => setTimeout(resolve, 150));
        }
        return [...new Set(await Promise.all(calls))];
    )JS",
                             Json::array({mute_url()}));
    EXPECT_EQ(outcome, resolved(Json::array({kUnanswered})));
    expect_window_answers();
}

TEST_F(BridgeReplies, AnAnswerForAPageThatHasGoneIsDropped) {
    evaluate("window.__TARN_IPC__.invoke('remote_direct_client_connect', {url: arguments[0]})"
             ".catch(() => undefined); return null;",
             Json::array({mute_url()}));
    reload();
    // The answer falls due while the new page is idle.
    std::this_thread::sleep_for(13s);
    expect_window_answers();
    EXPECT_EQ(invoke("remote_direct_client_connect", {{"url", mute_url()}}),
              rejected(kUnanswered));
    expect_window_answers();
}

} // namespace
} // namespace tarn::e2e
