/*
 * Feeds read_send_answer a table of HTTP answers to sendMessage, with no network involved, and
 * compares each outcome with a delivery or an expected SendFailure. The status decides the kind of
 * failure: 429 and server faults may be retried, 400 and 403 mark the chat as refused, and the
 * other failures are final. The body supplies the words, with the status line standing in on error
 * statuses when it has no description. A success status is not enough by itself, as the body must
 * also say ok.
 */
#include "channels/telegram/send_answer.hpp"

#include <gtest/gtest.h>

namespace tarn::channels::telegram {
namespace {

using namespace std::chrono_literals;

// The first three fields are the answer as read_send_answer takes it. An expected error that ends
// in ": " is compared as a prefix, any other in full.
struct AnswerCase {
    long status;
    std::string status_text;
    std::string body;
    // None: delivered.
    std::optional<SendFailure> failure;
};

// A 400 or 403 is about the chat the text went to, not about the bot.
TEST(TelegramSendAnswer, OnlyAnOkAnswerDeliversAndOnlyLimitsAndServerFaultsAreRetried) {
    // A retry_after of 7 becomes a wait of 7 s, while -5 is dropped and leaves the failure
    // transient without a wait. Status 299 counts as a success status, so its empty body is parsed
    // and the failure is the JSON reader's; 302 and 404 with an empty body are reported by their
    // status line.
    const std::vector<AnswerCase> cases = {
        {200, "OK", R"({"ok":true,"result":{"message_id":5,"chat":{"id":1},"text":"hi"}})", {}},
        {201, "Created", R"({"ok":true})", {}},
        {200, "OK", R"({"ok":false,"description":"Bad Request: message text is empty"})",
         SendFailure{"Failed to send Telegram message: Bad Request: message text is empty"}},
        {200, "OK", R"({"ok":false})",
         SendFailure{"Failed to send Telegram message: Unknown error"}},
        {429, "Too Many Requests",
         R"({"ok":false,"error_code":429,"description":"Too Many Requests: retry after 7",)"
         R"("parameters":{"retry_after":7}})",
         SendFailure{"Failed to send Telegram message: Too Many Requests: retry after 7", true,
                     7s}},
        {429, "Too Many Requests", "",
         SendFailure{"Failed to send Telegram message: HTTP 429 Too Many Requests", true}},
        {429, "Too Many Requests", R"({"ok":false,"parameters":{"retry_after":-5}})",
         SendFailure{"Failed to send Telegram message: HTTP 429 Too Many Requests", true}},
        {500, "Internal Server Error",
         R"({"ok":false,"error_code":500,"description":"Internal Server Error"})",
         SendFailure{"Failed to send Telegram message: Internal Server Error", true}},
        {503, "Service Unavailable", "<html>down</html>",
         SendFailure{"Failed to send Telegram message: HTTP 503 Service Unavailable", true}},
        {403, "Forbidden",
         R"({"ok":false,"error_code":403,"description":"Forbidden: bot was blocked by the user"})",
         SendFailure{.error = "Failed to send Telegram message: Forbidden: bot was blocked by the "
                              "user",
                     .chat_refused = true}},
        {403, "Forbidden",
         R"({"ok":false,"error_code":403,)"
         R"("description":"Forbidden: bot was kicked from the group chat"})",
         SendFailure{.error = "Failed to send Telegram message: Forbidden: bot was kicked from the "
                              "group chat",
                     .chat_refused = true}},
        {400, "Bad Request",
         R"({"ok":false,"error_code":400,"description":"Bad Request: chat not found"})",
         SendFailure{.error = "Failed to send Telegram message: Bad Request: chat not found",
                     .chat_refused = true}},
        {401, "Unauthorized", R"({"ok":false,"error_code":401,"description":"Unauthorized"})",
         SendFailure{"Failed to send Telegram message: Unauthorized"}},
        {404, "Not Found", "", SendFailure{"Failed to send Telegram message: HTTP 404 Not Found"}},
        {302, "Found", "", SendFailure{"Failed to send Telegram message: HTTP 302 Found"}},
        {299, "", "", SendFailure{"Failed to send Telegram message: Invalid Telegram response: "}},
    };
    for (const auto& answer : cases) {
        // Several rows share a status, so the body is needed to tell which one failed.
        SCOPED_TRACE(testing::Message() << answer.status << " " << answer.body);
        const auto outcome = read_send_answer({answer.status, answer.status_text, answer.body});
        if (!answer.failure) {
            // The streamed part is evaluated only when the expectation fails, so error() is not
            // called on a delivered outcome.
            EXPECT_TRUE(outcome.has_value()) << outcome.error().error;
            continue;
        }
        ASSERT_FALSE(outcome.has_value());
        if (answer.failure->error.ends_with(": ")) {
            // The JSON reader's own words follow.
            EXPECT_TRUE(outcome.error().error.starts_with(answer.failure->error))
                << outcome.error().error;
            // Something has to follow the prefix, whatever the reader's wording is.
            EXPECT_GT(outcome.error().error.size(), answer.failure->error.size());
            EXPECT_FALSE(outcome.error().transient);
        } else {
            // Compared field by field, so that a mismatch names the field.
            EXPECT_EQ(outcome.error().error, answer.failure->error);
            EXPECT_EQ(outcome.error().transient, answer.failure->transient);
            EXPECT_EQ(outcome.error().retry_after, answer.failure->retry_after);
            EXPECT_EQ(outcome.error().chat_refused, answer.failure->chat_refused);
        }
    }
}

} // namespace
} // namespace tarn::channels::telegram
