/*
 * Runs the pairing flow end to end against a fake service in the same process. A request is
 * created, the service posts its answer to the callback listener that the request opened, and the
 * finish call hands over the grant or an error text. The session id links the create, finish and
 * cancel calls, while the state value links a callback to its session. Creating blocks the test
 * thread; finishing runs on a second thread, so callbacks can be posted while it waits. The last
 * test also redirects the process's standard error to search the log for the token.
 */
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>

#include <gtest/gtest.h>

#include "fakes/fake_trellin.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/url/url.hpp"
#include "remote/pairing/pairing.hpp"
#include "support/temp_dir.hpp"

namespace tarn::remote::pairing {
namespace {

using namespace std::chrono_literals;

// The members are destroyed in reverse order, so the runtime, declared first, outlives the pairing
// state and the fake service.
class TrellinPairing : public ::testing::Test {
protected:
    explicit TrellinPairing(PairingLimits limits = {}) : state_(limits) {}

    Result<TrellinPairingStart> create(std::optional<std::string> base_url) {
        return runtime_.block_on(
            create_pairing_request(state_, runtime_.executor(), std::move(base_url)));
    }
    // The wait runs on its own thread, with the id copied into the task. A future from std::async
    // blocks in its destructor until the task ends, so even a dropped result is waited for before
    // the fixture goes away.
    std::future<Result<TrellinPairingGrant>> finish(std::string session_id) {
        return std::async(std::launch::async, [this, session_id] {
            return runtime_.block_on(finish_pairing(state_, session_id));
        });
    }
    // The port of the callback URL the service was given.
    std::uint16_t callback_port() const {
        const auto url = platform::url::parse(
            trellin_.last_pairing_request().value("callbackUrl", std::string()));
        // Zero means the callback URL did not parse or named no port.
        return url && url->port ? *url->port : 0;
    }

    platform::runtime::Runtime runtime_{2, 1};
    TrellinPairingState state_;
    testing::FakeTrellin trellin_;
};

class ShortPairing : public TrellinPairing {
protected:
    // Limits of 400 ms let the tests below outwait a session without slowing the suite much.
    ShortPairing() : TrellinPairing(PairingLimits{400ms, 400ms, 10s}) {}
};

TEST_F(TrellinPairing, AnApprovedRequestEndsWithTheGrant) {
    // The trailing slash is there to be removed: the base URL that comes back is compared without
    // it.
    const auto start = create(trellin_.url() + "/");
    ASSERT_TRUE(start) << start.error();
    EXPECT_EQ(start->session_id.size(), 32u);
    EXPECT_EQ(start->request_id, "pr_1");
    EXPECT_EQ(start->code, trellin_.last_code());
    EXPECT_EQ(start->expires_at, "2030-01-01T00:05:00Z");
    EXPECT_EQ(start->base_url, trellin_.url());

    const Json sent = trellin_.last_pairing_request();
    EXPECT_EQ(sent.value("clientName", ""), "Vesk Tarn");
    EXPECT_EQ(sent.value("clientId", ""), "com.vesk.tarn");
    // The port is picked at run time, so it is read back from the URL itself; the scheme, the host
    // and the path are what this comparison pins down.
    EXPECT_EQ(sent.value("callbackUrl", ""),
              "http://127.0.0.1:" + std::to_string(callback_port()) + "/trellin-pairing");
    EXPECT_EQ(sent.value("state", "").size(), 32u);

    // The approval may come before the finish call; it waits in the session.
    EXPECT_EQ(trellin_.approve("tok-approved"), 204);
    // The spaces around the id must be trimmed, or the lookup would miss the session.
    const auto grant = finish("  " + start->session_id + " ").get();
    ASSERT_TRUE(grant) << grant.error();
    EXPECT_EQ(grant->token, "tok-approved");
    EXPECT_EQ(grant->token_type, "Bearer");
    EXPECT_EQ(grant->scope, "local");
    EXPECT_EQ(grant->state, sent.value("state", ""));
    EXPECT_EQ(grant->runtime_base_url, trellin_.url() + "/runtime/v1");

    // The session is over and its listener is gone.
    EXPECT_EQ(finish(start->session_id).get().error(),
              "The Trellin connection request expired. Try again.");
    // With the listener closed there is no HTTP status to report, and the fake gives -1.
    EXPECT_EQ(trellin_.approve(), -1);
}

TEST_F(TrellinPairing, OnlyTheSessionsExactRouteAndStateAreAccepted) {
    const auto start = create(trellin_.url());
    ASSERT_TRUE(start) << start.error();
    // The wait starts first, so the bad callbacks below reach a session that may already have a
    // waiter.
    auto waiting = finish(start->session_id);

    const std::string grant = trellin_.grant_callback("tok").dump();
    EXPECT_EQ(trellin_.post_callback(trellin_.grant_callback("tok", "guessed-state").dump()), 400);
    EXPECT_EQ(trellin_.post_callback(grant, ""), 415);
    EXPECT_EQ(trellin_.post_callback(grant, "text/plain"), 415);
    // Text that is not JSON gets 400, while JSON that parses but lacks the expected members gets
    // 422.
    EXPECT_EQ(trellin_.post_callback("{not json", "application/json"), 400);
    EXPECT_EQ(trellin_.post_callback(R"({"object":"x"})"), 422);
    // Leading spaces are legal in JSON, so the 102400 added bytes leave a valid grant that only
    // its size can rule out.
    EXPECT_EQ(trellin_.post_callback(std::string(100 * 1024, ' ') + grant), 413);
    Json lower_case = trellin_.grant_callback("tok");
    // The token type is compared with its case: "Bearer" passes and "bearer" does not.
    lower_case["tokenType"] = "bearer";
    EXPECT_EQ(trellin_.post_callback(lower_case.dump()), 400);
    Json foreign_runtime = trellin_.grant_callback("tok");
    foreign_runtime["runtimeBaseUrl"] = "ftp://127.0.0.1/";
    EXPECT_EQ(trellin_.post_callback(foreign_runtime.dump()), 400);
    Json unapproved = trellin_.grant_callback("tok");
    // An approval has to arrive as a grant. A decision object marked approved is refused, even
    // with the grant's other members still in it.
    unapproved["object"] = "vesk.trellin.pairing_decision";
    unapproved["approved"] = true;
    EXPECT_EQ(trellin_.post_callback(unapproved.dump()), 400);

    // None of those ended the session: the right callback still does, once.
    EXPECT_EQ(trellin_.post_callback(grant), 204);
    // The second post races with the closing of the listener: it either reaches a session already
    // answered (410) or finds nobody listening (-1).
    const int second = trellin_.approve("tok-second");
    EXPECT_TRUE(second == 410 || second == -1) << second;
    const auto outcome = waiting.get();
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->token, "tok");
}

TEST_F(TrellinPairing, ADenialAndACancelEndTheWait) {
    auto denied = create(trellin_.url());
    ASSERT_TRUE(denied) << denied.error();
    auto waiting = finish(denied->session_id);
    EXPECT_EQ(trellin_.deny(), 204);
    EXPECT_EQ(waiting.get().error(), "The request was denied in Vesk Trellin. Try again.");

    auto cancelled = create(trellin_.url());
    ASSERT_TRUE(cancelled) << cancelled.error();
    auto first = finish(cancelled->session_id);
    // Gives the first finish time to claim the session. If the second call got there first, it
    // would become the waiter and block this thread instead of being refused.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(finish(cancelled->session_id).get().error(),
              "The Trellin connection request is already waiting.");
    cancel_pairing(state_, cancelled->session_id);
    EXPECT_EQ(first.get().error(), "The Trellin connection request was cancelled.");
    EXPECT_EQ(trellin_.approve(), -1);
}

TEST_F(TrellinPairing, RefusedRequestsGiveTheServicesReason) {
    // Each row is a status, a body and the expected message. A known error code selects its own
    // text only in its exact case, so the lower-case code falls back to the status line, as does
    // the 302 with a body that is not JSON.
    const std::vector<std::tuple<int, std::string, std::string>> cases{
        {429, R"({"error":{"code":"PAIRING_REQUEST_LIMIT_EXCEEDED"}})",
         "Too many connection requests are waiting in Vesk Trellin."},
        {403, R"({"error":{"code":"PAIRING_REQUEST_NOT_ALLOWED"}})",
         "Vesk Trellin did not allow the connection request."},
        {429, R"({"error":{"code":"pairing_request_limit_exceeded"}})",
         "Vesk Trellin could not start the connection request (429 Too Many Requests)."},
        {302, "moved", "Vesk Trellin could not start the connection request (302 Found)."},
    };
    for (const auto& [status, body, message] : cases) {
        trellin_.refuse_pairing(status, body);
        const auto start = create(trellin_.url());
        ASSERT_FALSE(start);
        EXPECT_EQ(start.error(), message);
        // The refused session is gone with its listener.
        EXPECT_EQ(trellin_.approve(), -1);
    }
    // Success is judged by the body too: this 200 has a code and an expiry but no id for the
    // request.
    trellin_.refuse_pairing(200, R"({"code":"A","expiresAt":"B"})");
    EXPECT_EQ(create(trellin_.url()).error(),
              "Vesk Trellin did not return a valid pairing request.");
    const testing::RefusingPort refusing;
    EXPECT_EQ(create(refusing.url("")).error(),
              "Could not reach Vesk Trellin. Make sure it is open.");
    EXPECT_EQ(create("http://user:pw@127.0.0.1:3939").error(), "Vesk Trellin URL is invalid.");
}

TEST_F(ShortPairing, ASessionNeverCalledBackExpiresAndClosesItsListener) {
    const auto start = create(trellin_.url());
    ASSERT_TRUE(start) << start.error();
    EXPECT_EQ(finish(start->session_id).get().error(),
              "The Trellin connection request expired. Try again.");
    EXPECT_EQ(trellin_.approve(), -1);

    // A listener whose session is never finished closes at its time limit all the same.
    const auto idle = create(trellin_.url());
    ASSERT_TRUE(idle) << idle.error();
    // Twice the 400 ms limit, which leaves a margin for a slow timer.
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(trellin_.approve(), -1);
    EXPECT_EQ(finish(idle->session_id).get().error(),
              "The Trellin connection request expired. Try again.");
}

// Standard error of this process, for as long as it lives, in a file.
class CapturedStderr {
public:
    // Text already buffered is flushed first so that it goes to the real stream. Closing the FILE
    // then closes only its own descriptor; the duplicate made by dup2 keeps the file open as
    // standard error.
    CapturedStderr() : path_(dir_.path() / "stderr.txt") {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        std::FILE* file = std::fopen(path_.c_str(), "w");
        dup2(fileno(file), STDERR_FILENO);
        std::fclose(file);
    }
    ~CapturedStderr() { restore(); }

    // Ends the capture before reading, so that buffered text is in the file. Output written after
    // the first call is not captured.
    std::string text() {
        restore();
        std::ifstream in(path_);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }

private:
    // The flush must come before dup2, or buffered text would go to the real stream instead of the
    // file. Setting saved_ to -1 makes a later call, such as the destructor's after text(), do
    // nothing.
    void restore() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            dup2(saved_, STDERR_FILENO);
            close(saved_);
            saved_ = -1;
        }
    }

    // Must stay above path_, which is built from it in the constructor.
    testing::TempDir dir_;
    std::filesystem::path path_;
    int saved_ = -1;
};

TEST_F(TrellinPairing, TheGrantsTokenIsNeverLogged) {
    const std::string token = "secret-token-7f3a91c2";
    // Starts before the request is created, so the whole life of the session is captured.
    CapturedStderr captured;
    const auto start = create(trellin_.url());
    ASSERT_TRUE(start) << start.error();
    // The token is sent once in a rejected callback and once in an accepted one, since either path
    // could log the body.
    EXPECT_EQ(trellin_.post_callback(trellin_.grant_callback(token, "wrong").dump()), 400);
    EXPECT_EQ(trellin_.approve(token), 204);
    const auto grant = finish(start->session_id).get();
    ASSERT_TRUE(grant) << grant.error();
    const std::string log = captured.text();
    // Finding these two lines also proves that the capture worked; without them, an empty file
    // would pass the token check.
    EXPECT_NE(log.find("[trellin] pairing approved session_id=" + start->session_id),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[trellin] pairing callback rejected request_id=pr_1"), std::string::npos);
    EXPECT_EQ(log.find(token), std::string::npos) << log;
}

} // namespace
} // namespace tarn::remote::pairing
