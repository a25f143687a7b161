/*
 * Checks that a Responder gives its call exactly one answer, however it is used: answered
 * repeatedly, dropped, moved, assigned over, or answered by several threads at once. The tests let
 * the responder write into a sink, mostly a ReplyRecorder, and count what arrived. Where
 * destruction matters, the responder lives in an inner scope or an optional, so the count is taken
 * after its destructor has run.
 */
#include "platform/shell/ipc.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/reply_recorder.hpp"

namespace tarn::platform::shell {
namespace {

using testing::ReplyRecorder;

TEST(Responder, DeliversTheFirstAnswerOnly) {
    struct Row {
        const char* name;
        void (*first)(Responder&);
        bool ok;
        const char* json_text;
    };
    // The resolve_json_text row keeps the space after the comma, which shows the text is passed on
    // unchanged; a Json value would be written as [1,"kept as is"].
    const Row rows[] = {
        {"resolve",
         [](Responder& r) {
             r.resolve(Json{{"a", 1}, {"b", nullptr}});
         },
         true, R"({"a":1,"b":null})"},
        {"resolve null", [](Responder& r) { r.resolve(nullptr); }, true, "null"},
        {"resolve text", [](Responder& r) { r.resolve_json_text(R"([1, "kept as is"])"); }, true,
         R"([1, "kept as is"])"},
        {"reject", [](Responder& r) { r.reject(Json("Failed to go: \"x\"")); }, false,
         R"("Failed to go: \"x\"")"},
        {"reject object",
         [](Responder& r) {
             r.reject(Json{{"code", 3}});
         },
         false, R"({"code":3})"},
    };
    for (const auto& row : rows) {
        ReplyRecorder recorder;
        {
            Responder responder("cmd", recorder.sink());
            EXPECT_FALSE(responder.answered()) << row.name;
            row.first(responder);
            EXPECT_TRUE(responder.answered()) << row.name;
            // Late answers of each kind are ignored without an error, and the destructor at the
            // end of the scope must not add one either.
            responder.resolve(Json("late"));
            responder.reject(Json("late"));
            responder.resolve_json_text("1");
        }
        const auto replies = recorder.replies();
        ASSERT_EQ(replies.size(), 1U) << row.name;
        EXPECT_EQ(replies[0].ok, row.ok) << row.name;
        EXPECT_EQ(replies[0].json_text, row.json_text) << row.name;
    }
}

// The destructor rejects a call nobody answered, so the page is told of the failure instead of
// waiting forever.
TEST(Responder, DroppedUnansweredRejectsNamingTheCommand) {
    ReplyRecorder recorder;
    { Responder responder("sync_apply_manifest", recorder.sink()); }
    const auto replies = recorder.replies();
    ASSERT_EQ(replies.size(), 1U);
    EXPECT_FALSE(replies[0].ok);
    EXPECT_EQ(replies[0].json_text, R"("Command sync_apply_manifest ended without an answer")");
}

TEST(Responder, MovingKeepsOneAnswer) {
    ReplyRecorder recorder;
    // An optional lets the test end the target's life at a chosen point with reset, before the
    // replies are counted.
    std::optional<Responder> target;
    {
        Responder source("move_me", recorder.sink());
        target.emplace(std::move(source));
    } // the moved-from source is dropped here and must not answer
    EXPECT_TRUE(recorder.replies().empty());
    target->resolve(Json(7));
    target.reset();
    const auto replies = recorder.replies();
    ASSERT_EQ(replies.size(), 1U);
    EXPECT_TRUE(replies[0].ok);
    EXPECT_EQ(replies[0].json_text, "7");
}

TEST(Responder, MoveAssignmentOverAnUnansweredCallRejectsThatCall) {
    ReplyRecorder overwritten;
    ReplyRecorder moved;
    {
        Responder target("first_call", overwritten.sink());
        Responder source("second_call", moved.sink());
        // The target was the only owner of first_call, so that call is rejected during the
        // assignment itself. Afterwards the target answers for second_call.
        target = std::move(source);
        ASSERT_EQ(overwritten.replies().size(), 1U);
        EXPECT_FALSE(overwritten.replies()[0].ok);
        EXPECT_EQ(overwritten.replies()[0].json_text,
                  R"("Command first_call ended without an answer")");
        target.resolve(Json(true));
    }
    ASSERT_EQ(moved.replies().size(), 1U);
    EXPECT_EQ(moved.replies()[0].json_text, "true");
    // Still one: destroying both responders gives first_call no second rejection.
    EXPECT_EQ(overwritten.replies().size(), 1U);
}

TEST(Responder, AnswersFromAnotherThread) {
    ReplyRecorder recorder;
    Responder responder("threaded", recorder.sink());
    // The lambda owns the responder, and it must be mutable because resolve changes it.
    std::thread worker([r = std::move(responder)]() mutable { r.resolve(Json("done")); });
    worker.join();
    const auto replies = recorder.replies();
    ASSERT_EQ(replies.size(), 1U);
    EXPECT_EQ(replies[0].json_text, R"("done")");
    // The sink runs on the thread that answers; nothing hands the reply back to the creating
    // thread.
    EXPECT_NE(replies[0].thread, std::this_thread::get_id());
}

// The page's reply may be returned once only: a second return releases the reply and the page's
// JavaScript context a second time.
TEST(Responder, ThreadsAnsweringAtOnceDeliverOneAnswer) {
    constexpr int kCalls = 2000;
    constexpr int kThreads = 4;
    std::atomic<int> deliveries{0};
    for (int call = 0; call < kCalls; ++call) {
        Responder responder("raced",
                            [&deliveries](bool, StreamBody) { deliveries.fetch_add(1); });
        // The threads spin on this flag until all have been started, so that their answers
        // collide. Without it the first could finish before the last begins.
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&responder, &go, t] {
                while (!go.load()) {
                }
                // Even threads resolve and odd ones reject, so the two kinds of answer race each
                // other as well.
                if (t % 2 == 0) {
                    responder.resolve(Json(t));
                } else {
                    responder.reject(Json("late"));
                }
            });
        }
        go.store(true);
        // The threads hold references to `responder` and `go`, so they must end before this pass
        // of the loop does.
        for (auto& thread : threads) {
            thread.join();
        }
    }
    // 2000 calls with 4 attempts each make 8000 attempts, of which one per call may get through.
    EXPECT_EQ(deliveries.load(), kCalls);
}

TEST(Responder, InvalidUtf8BecomesReplacementCharacterInsteadOfThrowing) {
    ReplyRecorder recorder;
    Responder responder("bytes", recorder.sink());
    // The byte 0xFF never occurs in valid UTF-8. The "b" is a separate literal because a hex
    // escape would otherwise take it as a further digit.
    EXPECT_NO_THROW(responder.resolve(Json(std::string("a\xff") + "b")));
    const auto replies = recorder.replies();
    ASSERT_EQ(replies.size(), 1U);
    // EF BF BD is U+FFFD in UTF-8, standing in for the one bad byte; its neighbours a and b are
    // kept.
    EXPECT_EQ(replies[0].json_text, "\"a\xEF\xBF\xBD"
                                    "b\"");
}

} // namespace
} // namespace tarn::platform::shell
