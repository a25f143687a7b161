// Replies and approval requests whose text Telegram cannot read as Markdown still reach the chat.
#include <gtest/gtest.h>

#include <algorithm>

#include "fakes/fake_telegram.hpp"
#include "support/channels_harness.hpp"
#include "support/eventually.hpp"
#include "support/scoped_env.hpp"
#include "support/sync_test_db.hpp"

namespace tarn::channels {
namespace {

using namespace std::chrono_literals;
using ::tarn::testing::ChannelsHarness;
using ::tarn::testing::FakeTelegramBotApi;
using ::tarn::testing::rows;

// Messages are queued through harness commands first and posted to the fake once the outbox
// processor is started. The tests then check both ends: the calls and deliveries the fake
// recorded, and the rows left in the outbox table.
class TelegramMarkup : public ::testing::Test {
protected:
    TelegramMarkup() {
        // Set before the channel connects, so the limit covers its first poll too. A held poll
        // ends within 200 ms and cannot drag out the teardown.
        fake_.set_poll_hold_limit(200ms);
        harness_.ok("connect_channel", {{"id", "tg-main"},
                                        {"name", "Support"},
                                        {"platform", "telegram"},
                                        {"token", fake_.token()}});
    }

    // The parse modes of the sendMessage calls that carried `text`, in order ("" for none).
    std::vector<std::string> parse_modes(const std::string& text) const {
        // Attempts are matched by their exact text, as calls for several messages may interleave.
        // A result of "Markdown" and then "" reads as a refused Markdown attempt followed by a
        // plain one.
        std::vector<std::string> modes;
        for (const auto& call : fake_.calls("sendMessage")) {
            if (call.body["text"] == text) {
                modes.push_back(call.body.value("parse_mode", ""));
            }
        }
        return modes;
    }

    // The order of the members matters: the variable needs the fake's address and has to be set
    // before the harness is built. On the way out the harness goes first, while the fake can still
    // answer.
    FakeTelegramBotApi fake_;
    ::tarn::testing::ScopedEnv endpoint_{{"VESKTARN_TELEGRAM_API_URL", fake_.base_url()}};
    ChannelsHarness harness_;
};

TEST_F(TelegramMarkup, ATextTelegramCannotReadAsMarkdownGoesPlainAndWellFormedMarkdownStays) {
    // Each of the first five texts leaves a Markdown mark open: a single asterisk, a single
    // backtick, a link without its closing bracket, a lone square bracket, and the underscore in
    // model_id. The last text has its marks in pairs and goes through at once.
    const struct {
        std::string text;
        std::vector<std::string> parse_modes;
    } cases[] = {
        {"price is 5*3", {"Markdown", ""}},
        {"run `make check", {"Markdown", ""}},
        {"see [the guide](https://example.com/guide", {"Markdown", ""}},
        {"see [the guide", {"Markdown", ""}},
        {"This agent does not have a model yet. Use /model use <model_id> or /model list first.",
         {"Markdown", ""}},
        {"*green* build, `make check` passed", {"Markdown"}},
    };
    for (const auto& c : cases) {
        harness_.ok("send_channel_message",
                    {{"channelId", "tg-main"}, {"chatId", "tg:42"}, {"text", c.text}});
    }
    harness_.start_outbox_processor();
    // Five texts take two calls each and the last takes one: 5 * 2 + 1 = 11.
    ASSERT_TRUE(fake_.wait_for_calls("sendMessage", 11, 20s));
    auto connection = harness_.connect();
    // The fake can count a call before the outcome is written to the table, so the rows are given
    // time to leave the two unfinished states.
    const auto settled = [&] {
        return rows(connection, "SELECT status FROM outbound_channel_messages WHERE status IN "
                                "('pending', 'sending')")
            .empty();
    };
    EXPECT_TRUE(tarn::testing::eventually(settled));
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_modes(c.text), c.parse_modes);
        expected.push_back(c.text);
    }
    auto delivered = fake_.delivered_texts();
    // Sorted because the order in which separate messages are delivered is not part of the check.
    // Refused attempts are not among the delivered texts, so each text stands here once.
    std::ranges::sort(delivered);
    std::ranges::sort(expected);
    EXPECT_EQ(delivered, expected);
    // DISTINCT folds the six rows into one. A single row with another status or an error would add
    // a second, so the refused Markdown attempts must leave no trace here.
    EXPECT_EQ(rows(connection, "SELECT DISTINCT status, last_error FROM outbound_channel_messages"),
              Json::parse(R"([{"last_error":null,"status":"sent"}])"));
}

TEST_F(TelegramMarkup, AnApprovalRequestForACommandWithABacktickReachesTheChat) {
    // The detail has a backtick of its own and is put between backticks, which makes three on that
    // line. The marks no longer pair up and the Markdown attempt is refused.
    harness_.ok("send_channel_approval_request", {{"channelId", "tg-main"},
                                                  {"chatId", "tg:42"},
                                                  {"title", "Run Shell Command"},
                                                  {"description", "The agent runs a command."},
                                                  {"detail", "grep -c '`' notes.md"},
                                                  {"requesterId", "99"},
                                                  {"code", "Q7X2"},
                                                  {"allowBareCommand", false}});
    harness_.start_outbox_processor();
    ASSERT_TRUE(fake_.wait_for_calls("sendMessage", 2, 20s));
    auto connection = harness_.connect();
    const auto sent = [&] {
        return rows(connection, "SELECT status FROM outbound_channel_messages") ==
               Json::parse(R"([{"status":"sent"}])");
    };
    EXPECT_TRUE(tarn::testing::eventually(sent));
    // The title comes back in the opening sentence and the code in both commands, while the
    // description is not part of the text.
    const std::string question = "Needs approval to run shell command.\n"
                                 "`grep -c '`' notes.md`\n"
                                 "Reply `/approve Q7X2` or `/deny Q7X2`.\n"
                                 "Use `/approve-all` to allow the rest of this session.";
    EXPECT_EQ(fake_.delivered_texts(), std::vector<std::string>{question});
    // Both attempts carried the same text: the plain one keeps the backticks as ordinary
    // characters.
    EXPECT_EQ(parse_modes(question), (std::vector<std::string>{"Markdown", ""}));
}

} // namespace
} // namespace tarn::channels
