/*
 * Checks which messages a history fetch returns, how it cuts their texts and what it refuses,
 * calling the fetch code directly on a test database. SetUp writes a long numbered chat, a chat
 * with oversized texts and a chat hidden as a pulse result. fetch takes a JSON request through
 * decoding, normalizing and reading and returns the first error, so one table can hold refusals
 * from different stages. window reduces an answer to its message ids.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "history_db.hpp"
#include "semantic/history_search/fetch.hpp"

namespace tarn::semantic::history_search {
namespace {

using testing::HistoryDb;

// A chat of twenty messages m1..m20 (sequence = number), m10 a context summary.
class HistoryFetch : public ::testing::Test {
protected:
    void SetUp() override {
        // The title is stored with spaces around it; the answer is expected to carry "Trip".
        db_.add_chat({.id = "c", .title = " Trip ", .updated_at = "2025-05-01T00:00:00Z"});
        // Odd numbers are from the user, even ones from the assistant. Only m10 is a summary, so
        // it is the one message that includeSummaries set to false removes.
        for (int i = 1; i <= 20; ++i) {
            db_.add_message({.id = fmt::format("m{}", i),
                             .conversation_id = "c",
                             .role = i % 2 == 1 ? "user" : "assistant",
                             .content = fmt::format("message {}", i),
                             .sequence = i,
                             .summary = i == 10});
        }
        // An empty title, for which the answer shows "New Conversation".
        db_.add_chat({.id = "blank", .title = ""});
        db_.add_message({.id = "long",
                         .conversation_id = "blank",
                         .role = "user",
                         .content = std::string(5000, 'x')});
        // Each emoji is one character, two UTF-16 units and four UTF-8 bytes, so the text has 4000
        // characters, 8000 units and 16000 bytes. The three numbers show which unit a limit or
        // length is counted in.
        std::string emoji;
        for (int i = 0; i < 4000; ++i) {
            emoji += "😀";
        }
        db_.add_message({.id = "emoji",
                         .conversation_id = "blank",
                         .role = "assistant",
                         .content = emoji,
                         .sequence = 2});
        // The chat gets a normal message first and is then marked as a pulse result, so that mark
        // is what hides it from the fetch.
        db_.add_chat({.id = "pulse", .title = "Digest"});
        db_.add_message(
            {.id = "p1", .conversation_id = "pulse", .role = "assistant", .content = "digest"});
        db_.add_pulse_result("pulse");
    }

    // The steps keep the order decode, normalize, read. An error in one of them ends the fetch,
    // and the database is read only for a request that passed the first two.
    Result<ChatHistoryFetchResult> fetch(const Json& request) {
        auto decoded = json::read<ChatHistoryFetchRequest>(request);
        if (!decoded) {
            return fail(decoded.error());
        }
        TARN_TRY(normalized, normalize_fetch_request(*decoded));
        return fetch_chat_history_on_connection(db_.connection(), pulse_, normalized);
    }

    // The window's message ids, oldest first.
    std::vector<std::string> window(const Json& request) {
        const auto result = fetch(request);
        // gtest evaluates the streamed text only when the check fails, so error() is not called on
        // a good result.
        EXPECT_TRUE(result) << request << ": " << result.error();
        std::vector<std::string> ids;
        // After a failed fetch the loop runs over an empty list instead of dereferencing a missing
        // value.
        for (const auto& message : result ? result->messages : decltype(result->messages){}) {
            ids.push_back(message.message_id);
        }
        return ids;
    }

    HistoryDb db_;
    PulseConversationsMemo pulse_;
};

// Message numbers start at 1, so the default skip of 0 leaves nothing out. ids(8, 12, 10) gives
// m8, m9, m11, m12.
std::vector<std::string> ids(int first, int last, int skip = 0) {
    std::vector<std::string> out;
    for (int i = first; i <= last; ++i) {
        if (i != skip) {
            out.push_back(fmt::format("m{}", i));
        }
    }
    return out;
}

TEST_F(HistoryFetch, WindowsAroundAnAnchorOrTheLatestMessages) {
    struct Case {
        Json request;
        std::vector<std::string> expected;
    };
    // Without an anchor the latest 12 messages are returned, m9 to m20, and a limit of 0 still
    // gives one. A blank messageId counts as no anchor. Around an anchor the default is four on
    // each side, so m10 gives m6 to m14, and a negative before acts as 0. With before 49 and after
    // 10, after gets nothing although only nine earlier messages exist: before is served first, by
    // the number requested. Summaries are dropped before counting, so m12 with before 3 reaches
    // back to m8.
    const std::vector<Case> cases = {
        {{{"conversationId", " c "}}, ids(9, 20)},
        {{{"conversationId", "c"}, {"limit", 100}}, ids(1, 20)},
        {{{"conversationId", "c"}, {"limit", 0}}, ids(20, 20)},
        {{{"conversationId", "c"}, {"messageId", "   "}}, ids(9, 20)},
        {{{"conversationId", "c"}, {"messageId", "m10"}}, ids(6, 14)},
        {{{"conversationId", "c"}, {"messageId", "m10"}, {"before", 49}, {"after", 10}},
         ids(1, 10)},
        {{{"conversationId", "c"}, {"messageId", "m10"}, {"before", 0}, {"after", 0}}, ids(10, 10)},
        {{{"conversationId", "c"}, {"messageId", "m10"}, {"before", -5}, {"after", 2}},
         ids(10, 12)},
        {{{"conversationId", "c"}, {"messageId", "m2"}, {"before", 10}, {"after", 1}}, ids(1, 3)},
        {{{"conversationId", "c"},
          {"messageId", "m12"},
          {"before", 3},
          {"after", 0},
          {"includeSummaries", false}},
         ids(8, 12, 10)},
        {{{"conversationId", "c"}, {"limit", 12}, {"includeSummaries", false}}, ids(8, 20, 10)},
        // The positional form of the request.
        {Json::array({"c", "m5", 1, 1}), ids(4, 6)},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(window(test.request), test.expected) << test.request;
    }
}

TEST_F(HistoryFetch, AnswersTheConversationAndCutsEachText) {
    // "long" is the first message of its chat, so the window is the anchor and the one message
    // after it.
    const auto result = fetch({{"conversationId", "blank"}, {"messageId", "long"}, {"after", 1}});
    ASSERT_TRUE(result) << result.error();
    Json written = json::write(*result);
    ASSERT_EQ(written["messages"].size(), 2U);
    // The texts are replaced by their byte sizes to keep the comparison short. "long" is cut from
    // 5000 to 4000 characters. The emoji text has exactly 4000, so it stays whole at 16000 bytes,
    // while its contentLength of 8000 counts UTF-16 units.
    const std::string emoji = written["messages"][1]["content"];
    written["messages"][0]["content"] = written["messages"][0]["content"].get<std::string>().size();
    written["messages"][1]["content"] = emoji.size();
    EXPECT_EQ(written, Json::parse(R"({"conversationId":"blank",
        "conversationTitle":"New Conversation","conversationUpdatedAt":"2025-01-01T00:00:00.000Z",
        "workspacePath":null,"folderId":null,"botId":null,"sessionKind":"chat","pinnedAt":null,
        "anchorMessageId":"long","messages":[
        {"messageId":"long","role":"user","sourceKind":"message","content":4000,
         "contentLength":5000,"truncated":true,"messageSequence":1,
         "messageCreatedAt":"2025-01-01T00:00:00.000Z"},
        {"messageId":"emoji","role":"assistant","sourceKind":"message","content":16000,
         "contentLength":8000,"truncated":false,"messageSequence":2,
         "messageCreatedAt":"2025-01-01T00:00:00.000Z"}]})"));

    // A limit of 0 is raised to one character, so "message 9" becomes "m".
    const auto one_char = fetch({{"conversationId", "c"}, {"maxCharsPerMessage", 0}});
    ASSERT_TRUE(one_char);
    for (const auto& message : one_char->messages) {
        EXPECT_EQ(message.content, "m");
        EXPECT_TRUE(message.truncated);
    }
    const auto titled = fetch({{"conversationId", "c"}, {"messageId", "m10"}});
    ASSERT_TRUE(titled);
    EXPECT_EQ(titled->conversation_title, "Trip");
    // The default window around m10 starts at m6, which puts m10 at index 4.
    EXPECT_EQ(titled->messages[4].source_kind, "summary");
}

TEST_F(HistoryFetch, RefusesWhatSearchCannotSee) {
    struct Case {
        Json request;
        std::string error;
    };
    // A message must belong to the requested chat, so p1 is not found in "c". An anchor that is a
    // summary is not found once summaries are excluded. The id with quotes in it is compared as
    // plain text and matches no message.
    const std::vector<Case> cases = {
        {{{"conversationId", "  "}}, "Chat history fetch requires a chat id."},
        {{{"messageId", "m1"}}, "missing field `conversationId`"},
        {{{"conversationId", "c"}, {"maxCharsPerMessage", -1}},
         "invalid value: integer `-1`, expected u64"},
        {{{"conversationId", "nope"}}, "Chat was not found in searchable history."},
        {{{"conversationId", "pulse"}}, "Chat was not found in searchable history."},
        {{{"conversationId", "c"}, {"messageId", "p1"}},
         "Message was not found in searchable history."},
        {{{"conversationId", "c"}, {"messageId", "m10"}, {"includeSummaries", false}},
         "Message was not found in searchable history."},
        {{{"conversationId", "c"}, {"messageId", "m1' OR '1'='1"}},
         "Message was not found in searchable history."},
    };
    for (const auto& test : cases) {
        const auto result = fetch(test.request);
        // Fatal, because error() below may only be read from a failed result.
        ASSERT_FALSE(result) << test.request;
        EXPECT_EQ(result.error(), test.error) << test.request;
    }
}

} // namespace
} // namespace tarn::semantic::history_search
