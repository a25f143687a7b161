/*
 * Checks how a ByteSource is served as a GInputStream and how StreamUrls hands out bodies under
 * one-time URLs. ScriptedSource holds each read until the test answers it, and its shared Log lets
 * the test see reads and abandons from outside. In the fixture, start_read begins an asynchronous
 * read, answer feeds the waiting callback, and settle turns the main loop so that results arrive.
 * The URL tests reuse the same source and move time by hand.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "platform/shell/bridge.hpp"
#include "platform/shell/source_stream.hpp"
#include "platform/shell/stream_urls.hpp"
#include "support/manual_clock.hpp"

namespace tarn::platform::shell {
namespace {

// A source whose answers the test gives one by one; a read waits until the test answers it.
struct ScriptedSource final : ByteSource {
    // Kept apart from the source because the stream owns and destroys that, while the counts are
    // read afterwards.
    struct Log {
        int reads = 0;
        int abandons = 0;
        ReadCallback waiting;
    };

    explicit ScriptedSource(std::shared_ptr<Log> log) : log(std::move(log)) {}
    void read(ReadCallback done) override {
        ++log->reads;
        // Storing the callback instead of calling it is what keeps the read waiting. There is room
        // for one, so each read must be answered before the next arrives.
        log->waiting = std::move(done);
    }
    void abandon() override { ++log->abandons; }

    std::shared_ptr<Log> log;
};

struct ReadOutcome {
    bool done = false;
    gssize bytes = -1;
    std::string error;
    bool cancelled = false;
};

class SourceStreamTest : public ::testing::Test {
protected:
    SourceStreamTest()
        : log_(std::make_shared<ScriptedSource::Log>()),
          stream_(source_input_stream(std::make_unique<ScriptedSource>(log_))) {}
    // Tests that release the stream themselves leave null here through std::exchange, which
    // prevents a second unref.
    ~SourceStreamTest() override {
        if (stream_ != nullptr) {
            g_object_unref(stream_);
        }
    }

    // Starts an asynchronous read of up to `count` bytes into buffer_.
    std::shared_ptr<ReadOutcome> start_read(gsize count, GCancellable* cancellable = nullptr) {
        auto outcome = std::make_shared<ReadOutcome>();
        // A C callback carries only one pointer, so it gets a heap-allocated shared_ptr, which the
        // callback takes over and deletes. The test and the callback thus share the outcome,
        // whichever finishes first.
        auto* held = new std::shared_ptr<ReadOutcome>(outcome);
        g_input_stream_read_async(
            stream_, buffer_, count, G_PRIORITY_DEFAULT, cancellable,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::shared_ptr<ReadOutcome>> owned(
                    static_cast<std::shared_ptr<ReadOutcome>*>(data));
                GError* error = nullptr;
                auto& outcome = **owned;
                // Gives the byte count, 0 at the end of the stream, or -1 with the error set.
                outcome.bytes = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
                if (error != nullptr) {
                    outcome.error = error->message;
                    outcome.cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
                    g_error_free(error);
                }
                outcome.done = true;
            },
            held);
        return outcome;
    }

    // Runs up to 100 turns of the default main context without blocking, so a read that never
    // completes shows up as done == false instead of hanging the test.
    void settle() {
        for (int turn = 0; turn < 100; ++turn) {
            g_main_context_iteration(nullptr, FALSE);
        }
    }

    ReadOutcome read(gsize count) {
        auto outcome = start_read(count);
        settle();
        EXPECT_TRUE(outcome->done);
        return *outcome;
    }

    void answer(Result<StreamChunk> chunk) {
        ASSERT_TRUE(log_->waiting) << "no read is waiting";
        // The slot is emptied before the callback runs, because the callback may ask the source to
        // read again at once, and clearing afterwards would erase that new callback.
        std::exchange(log_->waiting, nullptr)(std::move(chunk));
        settle();
    }

    std::string text(const ReadOutcome& outcome) const {
        // A failed read has bytes at -1, which becomes an empty text here.
        return std::string(buffer_, static_cast<std::size_t>(std::max<gssize>(outcome.bytes, 0)));
    }

    // Must stay declared before stream_: members are initialised in this order, and the stream's
    // source takes a copy of the log.
    std::shared_ptr<ScriptedSource::Log> log_;
    GInputStream* stream_;
    char buffer_[64] = {};
};

TEST_F(SourceStreamTest, ReadsWaitForTheSourceAndHandOutItsBytesInTheReadersSizes) {
    auto first = start_read(4);
    settle();
    EXPECT_FALSE(first->done);
    EXPECT_EQ(log_->reads, 1);
    // Ten bytes against reads of four come out as "abcd", "efgh" and a short "ij", all from one
    // read of the source.
    answer(StreamChunk{"abcdefghij", false});
    ASSERT_TRUE(first->done);
    EXPECT_EQ(text(*first), "abcd");
    // What the source gave is handed out before it is asked again.
    EXPECT_EQ(text(read(4)), "efgh");
    EXPECT_EQ(text(read(4)), "ij");
    EXPECT_EQ(log_->reads, 1);

    auto next = start_read(64);
    settle();
    answer(StreamChunk{"", false}); // nothing yet: the source is asked again
    EXPECT_FALSE(next->done);
    // One read for the first chunk, one for this request, and one more after the empty chunk.
    EXPECT_EQ(log_->reads, 3);
    answer(StreamChunk{"k", false});
    EXPECT_EQ(text(*next), "k");

    auto last = start_read(64);
    settle();
    answer(StreamChunk{"", true});
    ASSERT_TRUE(last->done);
    EXPECT_EQ(last->bytes, 0);
    // The end is remembered: this read completes although nobody answers the source.
    EXPECT_EQ(read(64).bytes, 0);
    g_object_unref(std::exchange(stream_, nullptr));
    // A source that was read to its end is not abandoned when the stream goes away.
    EXPECT_EQ(log_->abandons, 0);
}

TEST_F(SourceStreamTest, AFailureFailsTheReadWithItsTextAndIsNotAnAbandon) {
    auto waiting = start_read(8);
    settle();
    answer(fail("error reading response body: connection reset"));
    ASSERT_TRUE(waiting->done);
    EXPECT_EQ(waiting->error, "error reading response body: connection reset");
    // The failure sticks, so a later read gets the same text without asking the source.
    EXPECT_EQ(read(8).error, "error reading response body: connection reset");
    g_object_unref(std::exchange(stream_, nullptr));
    EXPECT_EQ(log_->abandons, 0);
}

TEST_F(SourceStreamTest, CancellingAWaitingReadFailsItAndClosingEarlyAbandonsTheSource) {
    GCancellable* cancellable = g_cancellable_new();
    auto waiting = start_read(8, cancellable);
    settle();
    EXPECT_FALSE(waiting->done);
    g_cancellable_cancel(cancellable);
    // Cancelling ends the reader's wait but not the source's: its callback is still stored, which
    // is why the late answer below can be given.
    settle();
    ASSERT_TRUE(waiting->done);
    EXPECT_TRUE(waiting->cancelled) << waiting->error;
    g_object_unref(cancellable);

    // The source's late answer reaches nobody.
    answer(StreamChunk{"late", false});
    ASSERT_TRUE(g_input_stream_close(stream_, nullptr, nullptr));
    // Closing before the end abandons the source once, and the release that follows does not
    // repeat it.
    EXPECT_EQ(log_->abandons, 1);
    g_object_unref(std::exchange(stream_, nullptr));
    EXPECT_EQ(log_->abandons, 1);
}

TEST(StreamUrlsTest, AUrlServesItsBodyOnceAndUrlsDoNotRepeat) {
    StreamUrls urls;
    const std::string url = urls.publish(std::string("[1,2]"));
    const std::string prefix = std::string(kAppOrigin) + std::string(kStreamPathPrefix);
    ASSERT_TRUE(url.starts_with(prefix)) << url;
    EXPECT_EQ(url.size(), prefix.size() + 32);
    // take works on the path alone, without the origin that publish puts in front.
    const std::string path = url.substr(kAppOrigin.size());

    auto body = urls.take(path);
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(std::get<std::string>(*body), "[1,2]");
    // The first take removed the body, so the same path now finds nothing, just like an unknown
    // one.
    EXPECT_FALSE(urls.take(path).has_value());
    EXPECT_FALSE(urls.take(std::string(kStreamPathPrefix) + "0123").has_value());
    EXPECT_FALSE(urls.take("/index.html").has_value());

    EXPECT_NE(urls.publish(std::string("[1,2]")), url);
}

std::string path_of(std::string_view url) {
    // Cuts off the origin by length without comparing it, so `url` must come from publish. The
    // result is its own string because callers pass a temporary.
    return std::string(url.substr(kAppOrigin.size()));
}

TEST(StreamUrlsTest, AUrlNotRequestedWithinItsLifetimeIsDroppedAndItsSourceAbandoned) {
    using namespace std::chrono_literals;
    testing::ManualClock clock;
    StreamUrls urls(250ms, clock.reader());
    auto log = std::make_shared<ScriptedSource::Log>();
    const std::string kept = path_of(urls.publish(std::string("kept")));
    const std::string bytes = path_of(urls.publish(std::string("late")));
    const std::string source = path_of(urls.publish(std::make_unique<ScriptedSource>(log)));
    auto early = urls.take(kept);
    ASSERT_TRUE(early.has_value());
    EXPECT_EQ(std::get<std::string>(*early), "kept");

    // With a lifetime of 250 ms, 249 ms drops nothing and exactly 250 ms drops the entry. The
    // count is 2 of 3 published because "kept" was already taken.
    clock.advance(249ms);
    EXPECT_EQ(urls.drop_expired(), 0u);
    clock.advance(1ms);
    EXPECT_EQ(urls.drop_expired(), 2u);
    EXPECT_EQ(log->abandons, 1);
    // The source is abandoned without having been read.
    EXPECT_EQ(log->reads, 0);
    EXPECT_FALSE(urls.take(bytes).has_value());
    EXPECT_FALSE(urls.take(source).has_value());
    EXPECT_EQ(urls.drop_expired(), 0u);
}

TEST(StreamUrlsTest, AnExpiredUrlIsNotServedEvenBeforeASweep) {
    using namespace std::chrono_literals;
    testing::ManualClock clock;
    StreamUrls urls(250ms, clock.reader());
    auto log = std::make_shared<ScriptedSource::Log>();
    const std::string stale = path_of(urls.publish(std::make_unique<ScriptedSource>(log)));
    clock.advance(250ms);
    const std::string fresh = path_of(urls.publish(std::string("fresh")));
    // Nobody called drop_expired: publishing the fresh body was enough to drop the stale one and
    // abandon its source.
    EXPECT_EQ(log->abandons, 1);
    EXPECT_FALSE(urls.take(stale).has_value());
    auto body = urls.take(fresh);
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(std::get<std::string>(*body), "fresh");
}

} // namespace
} // namespace tarn::platform::shell
