/*
 * Checks how a text written in parts reaches the caller: a short one is held and delivered as a
 * single string when it ends, while one that reaches the size limit goes out as a byte source that
 * later parts feed. The fixture's responder records what it is handed in delivered_, and text()
 * and source() look into that record. Once streaming has begun the call already counts as
 * successful, so a later failure has to travel inside the stream.
 */
#include "platform/shell/text_answer.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

namespace tarn::platform::shell {
namespace {

// What the sink was handed, kept as it came.
struct Delivered {
    bool ok = false;
    // Empty until the responder is called, which tells no answer yet apart from an answer with
    // empty text.
    std::optional<StreamBody> body;
};

class TextAnswerTest : public ::testing::Test {
protected:
    Responder responder() {
        // Captures a pointer into the fixture, so the responder must not be called after the
        // fixture is gone.
        return Responder("sqlite_select", [delivered = &delivered_](bool ok, StreamBody body) {
            delivered->ok = ok;
            delivered->body = std::move(body);
        });
    }

    bool answered() const { return delivered_.body.has_value(); }
    const std::string* text() const {
        return answered() ? std::get_if<std::string>(&*delivered_.body) : nullptr;
    }
    // The pointer is borrowed: delivered_ owns the source, and resetting delivered_ ends its use.
    ByteSource* source() const {
        return answered() ? std::get_if<1>(&*delivered_.body)->get() : nullptr;
    }

    // The source's chunks read while they are there: the text, and whether it ended.
    std::pair<std::string, bool> read_available() const {
        std::string text;
        bool ended = false;
        bool answered_now = true;
        while (answered_now && !ended) {
            // Cleared before each read. A read that is not answered during the call leaves it
            // false, and the loop stops instead of spinning.
            answered_now = false;
            source()->read([&](Result<StreamChunk> chunk) {
                answered_now = true;
                ASSERT_TRUE(chunk) << chunk.error();
                text += chunk->bytes;
                ended = chunk->end;
            });
        }
        return {text, ended};
    }

    Delivered delivered_;
};

// 100 KiB, so that two parts (200 KiB) stay under the limit and a third (300 KiB) passes it.
const std::string kPart(100 * 1024, 'x');

TEST_F(TextAnswerTest, AShortAnswerGoesInOneTextWhenItEnds) {
    auto call = responder();
    {
        TextAnswer answer(call);
        answer.write("[1,");
        answer.write("2]");
        EXPECT_FALSE(answered());
        answer.end({});
    }
    ASSERT_NE(text(), nullptr);
    EXPECT_TRUE(delivered_.ok);
    EXPECT_EQ(*text(), "[1,2]");
}

TEST_F(TextAnswerTest, AFailureBeforeTheAnswerGrewLargeRejectsTheCall) {
    auto call = responder();
    TextAnswer answer(call);
    answer.write(kPart);
    // Only 100 KiB are held and nothing has gone out, so the written text is discarded and the
    // error takes its place, as a quoted JSON string.
    answer.end(fail(std::string("Failed to select SQLite rows: malformed JSON")));
    ASSERT_NE(text(), nullptr);
    EXPECT_FALSE(delivered_.ok);
    EXPECT_EQ(*text(), R"("Failed to select SQLite rows: malformed JSON")");
}

TEST_F(TextAnswerTest, ALargeAnswerIsStreamedAsSoonAsItPassesTheLimitAndReadAsWritten) {
    auto call = responder();
    TextAnswer answer(call);
    answer.write(kPart);
    answer.write(kPart);
    EXPECT_FALSE(answered()) << "200 KiB are held";
    answer.write(kPart);
    ASSERT_NE(source(), nullptr) << "300 KiB went out at once";
    EXPECT_TRUE(delivered_.ok);
    EXPECT_EQ(read_available(), std::make_pair(kPart + kPart + kPart, false));

    // A read waiting for more is answered by the next part.
    std::string next;
    // This read is registered while nothing is available, and the write below must call it back
    // before returning, as next is compared right after.
    source()->read([&next](Result<StreamChunk> chunk) { next = chunk->bytes; });
    answer.write("tail]");
    EXPECT_EQ(next, "tail]");
    answer.end({});
    EXPECT_EQ(read_available(), std::make_pair(std::string(), true));
}

TEST_F(TextAnswerTest, AStreamedAnswerThatFailsEndsWithANulAndTheError) {
    struct Case {
        const char* name;
        bool dropped; // the command's answer is dropped unended instead
        const char* error;
    };
    const Case cases[] = {
        {"ended with the error", false,
         "Failed to decode SQLite text column: invalid UTF-8 at byte 0 of column 1"},
        {"dropped", true, "The answer ended before it was complete"},
    };
    for (const Case& row : cases) {
        // Both cases share the fixture's record, so it is cleared to keep the second from seeing
        // the first one's source.
        delivered_ = {};
        auto call = responder();
        // Held in an optional so that reset() can destroy the answer before end() was called.
        std::optional<TextAnswer> answer(std::in_place, call);
        // A single write of exactly the limit is already enough to start the stream.
        answer->write(std::string(kLargeReplyBytes, '['));
        if (row.dropped) {
            answer.reset();
        } else {
            answer->end(fail(std::string(row.error)));
        }
        ASSERT_NE(source(), nullptr) << row.name;
        const auto [read, ended] = read_available();
        EXPECT_TRUE(ended) << row.name;
        EXPECT_EQ(read.substr(0, kLargeReplyBytes), std::string(kLargeReplyBytes, '[')) << row.name;
        // The NUL is built by count, as a "\0" literal would convert to an empty string.
        EXPECT_EQ(read.substr(kLargeReplyBytes), std::string(1, '\0') + '"' + row.error + '"')
            << row.name;
    }
}

TEST_F(TextAnswerTest, PartsWrittenAfterThePageLeftAreDropped) {
    auto call = responder();
    TextAnswer answer(call);
    answer.write(std::string(kLargeReplyBytes, ' '));
    ASSERT_NE(source(), nullptr);
    source()->abandon();
    answer.write(kPart);
    answer.end({});
    bool read_answered = false;
    source()->read([&](Result<StreamChunk>) { read_answered = true; });
    EXPECT_FALSE(read_answered) << "nothing is kept for a reader that left";
}

} // namespace
} // namespace tarn::platform::shell
