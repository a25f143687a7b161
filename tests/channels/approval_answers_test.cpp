// Approval answers typed in a chat reach the interface only from someone an agent of that chat
// listens to, and only a few a minute from each sender in each chat: everything else gets no
// answer at all.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "channels/bridge/answer_limit.hpp"
#include "fakes/fake_discord.hpp"
#include "fakes/fake_telegram.hpp"
#include "support/channels_harness.hpp"
#include "support/manual_clock.hpp"
#include "support/scoped_env.hpp"

namespace tarn::channels {
namespace {

using namespace std::chrono_literals;
using bridge::ApprovalAnswerLimit;
using ::tarn::testing::ChannelsHarness;
using ::tarn::testing::FakeDiscord;
using ::tarn::testing::FakeTelegramBotApi;
using ::tarn::testing::TelegramSender;

const TelegramSender kAda{99, "Ada", "ada_l"};
const TelegramSender kBea{100, "Bea", std::nullopt};
const TelegramSender kStranger{666, "Mallory", "mallory"};

// Telegram channel "tg-main" and Discord channel "dc-main" on their fakes; tg:42 belongs to an
// agent for the group of Ada and Bea, tg:43 to an agent for anyone, Discord's DM 78 to one for
// anyone and Discord's DM 79 to one for the group of Discord users 12 and 14.
class ApprovalAnswers : public ::testing::Test {
protected:
    ApprovalAnswers() {
        telegram_.set_poll_hold_limit(200ms);
        harness_.ok("connect_channel", {{"id", "tg-main"},
                                        {"name", "Support"},
                                        {"platform", "telegram"},
                                        {"token", telegram_.token()}});
        harness_.ok("connect_channel", {{"id", "dc-main"},
                                        {"name", "Guild"},
                                        {"platform", "discord"},
                                        {"token", discord_.token()}});
        // Identified, so the gateway's messages reach the channel.
        EXPECT_TRUE(discord_.wait_until([&] { return !discord_.frames(2).empty(); }, 10s));
        harness_.set_sender_groups(Json::parse(R"([{"id":"team","name":"Team",
            "sender_identities":["telegram:tg-main:99","telegram:tg-main:100"]},
            {"id":"crew","name":"Crew",
            "sender_identities":["discord:dc-main:12","discord:dc-main:14"]}])"));
        harness_.bind(harness_.create_host_bot(), {{"channelId", "tg-main"},
                                                   {"platform", "telegram"},
                                                   {"chatId", "tg:42"},
                                                   {"senderGroupIds", {"team"}}});
        harness_.bind(harness_.create_host_bot(), {{"channelId", "tg-main"},
                                                   {"platform", "telegram"},
                                                   {"chatId", "tg:43"},
                                                   {"senderGroupIds", {"anyone"}}});
        harness_.bind(harness_.create_host_bot(), {{"channelId", "dc-main"},
                                                   {"platform", "discord"},
                                                   {"chatId", "discord:78"},
                                                   {"senderGroupIds", {"anyone"}}});
        harness_.bind(harness_.create_host_bot(), {{"channelId", "dc-main"},
                                                   {"platform", "discord"},
                                                   {"chatId", "discord:79"},
                                                   {"senderGroupIds", {"crew"}}});
    }

    // The approval answers reported once `count` of them are, in order: "{chat} {sender}
    // {text}".
    std::vector<std::string> reported(std::size_t count) {
        EXPECT_TRUE(harness_.recorder().wait_for(kChannelMessageEvent, count, 20s));
        std::vector<std::string> lines;
        for (const auto& message : harness_.recorder().payloads(kChannelMessageEvent)) {
            lines.push_back(fmt::format("{} {} {}", message["chat_id"].get<std::string>(),
                                        message["sender"].get<std::string>(),
                                        message["prompt"].get<std::string>()));
        }
        return lines;
    }

    FakeTelegramBotApi telegram_;
    FakeDiscord discord_;
    ::tarn::testing::ScopedEnv endpoints_{{"VESKTARN_TELEGRAM_API_URL", telegram_.base_url()},
                                          {"VESKTARN_DISCORD_API_URL", discord_.api_url()}};
    ChannelsHarness harness_;
};

TEST_F(ApprovalAnswers, ASenderNoAgentListensToGetsNothingBack) {
    for (int i = 0; i < 200; ++i) {
        telegram_.push_message(-500, kStranger, "/deny");
        discord_.push_message(1000 + i, 77, 0, 13, "mallory", "/deny");
    }
    // An agent's chat that is closed to him.
    telegram_.push_message(42, kStranger, "/deny ABCD");
    // What the people an agent listens to answer comes after, on each platform.
    telegram_.push_message(42, kAda, "/approve");
    discord_.push_message(2000, 78, 0, 12, "ada", "/approve");
    auto lines = reported(2);
    std::ranges::sort(lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"discord:78 12 /approve", "tg:42 99 /approve"}));
    EXPECT_TRUE(harness_.recorder().payloads(bridge::kBotPromptEvent).empty());
}

TEST_F(ApprovalAnswers, CodeGuessesAreLimitedPerSenderAndChat) {
    for (int i = 0; i < 200; ++i) {
        telegram_.push_message(42, kAda, fmt::format("/deny Z{:03}", i));
    }
    telegram_.push_message(42, kBea, "/approve");
    telegram_.push_message(43, kAda, "/approve");
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < ApprovalAnswerLimit::kAnswersPerWindow; ++i) {
        expected.push_back(fmt::format("tg:42 99 /deny Z{:03}", i));
    }
    expected.push_back("tg:42 100 /approve");
    expected.push_back("tg:43 99 /approve");
    EXPECT_EQ(reported(expected.size()), expected);
}

// Approval buttons in DM 79, asked for by user 12: every click is answered, only to the clicker,
// a stranger's and another crew member's with the refusal; only the asker's reaches the
// interface.
TEST_F(ApprovalAnswers, ApprovalButtonsAnswerEveryClickAndOnlyTheAskersReachesTheInterface) {
    const std::string approve = "vesk:approve:AB12:12";
    for (std::uint64_t i = 0; i < 20; ++i) {
        discord_.push_click(100 + i, 79, 13, "mallory", approve);
    }
    for (std::uint64_t i = 0; i < 15; ++i) {
        discord_.push_click(200 + i, 79, 14, "cy", approve);
    }
    discord_.push_click(300, 79, 12, "ada", approve);
    EXPECT_EQ(reported(1), (std::vector<std::string>{"discord:79 12 /approve AB12"}));

    std::vector<std::string> expected;
    for (std::uint64_t id : {100, 200}) {
        for (std::uint64_t i = 0; i < (id == 100 ? 20U : 15U); ++i) {
            expected.push_back(fmt::format("/interactions/{0}/interaction-token-{0}/callback Only "
                                           "the person who asked can approve or deny this.",
                                           id + i));
        }
    }
    expected.push_back("/interactions/300/interaction-token-300/callback Got it.");
    ASSERT_TRUE(discord_.wait_until(
        [&] { return discord_.calls("/interactions/").size() >= expected.size(); }, 20s));
    std::vector<std::string> answered;
    for (const auto& call : discord_.calls("/interactions/")) {
        answered.push_back(
            fmt::format("{} {}", call.path, call.body["data"]["content"].get<std::string>()));
    }
    std::ranges::sort(answered);
    std::ranges::sort(expected);
    EXPECT_EQ(answered, expected);
}

TEST(ApprovalAnswerLimit, AdmitsAFewAnswersAMinuteForEachSenderInEachChat) {
    ::tarn::testing::ManualClock clock;
    ApprovalAnswerLimit limit(clock.reader());
    for (std::size_t i = 0; i < ApprovalAnswerLimit::kAnswersPerWindow; ++i) {
        EXPECT_TRUE(limit.admit("tg-main", "tg:42", "99").admitted) << i;
        clock.advance(1s);
    }
    EXPECT_FALSE(limit.admit("tg-main", "tg:42", "99").admitted);
    EXPECT_TRUE(limit.admit("tg-main", "tg:42", "100").admitted);
    EXPECT_TRUE(limit.admit("tg-main", "tg:43", "99").admitted);
    EXPECT_TRUE(limit.admit("tg-other", "tg:42", "99").admitted);
    // Refused answers do not count: once the first answer is a minute old, one more goes.
    clock.advance(ApprovalAnswerLimit::kWindow - 10s);
    EXPECT_TRUE(limit.admit("tg-main", "tg:42", "99").admitted);
    EXPECT_FALSE(limit.admit("tg-main", "tg:42", "99").admitted);

    // Many senders come and go; the limit still holds for the one who keeps answering.
    for (int sender = 0; sender < 5000; ++sender) {
        EXPECT_TRUE(limit.admit("tg-main", "tg:-7", std::to_string(sender)).admitted);
        clock.advance(100ms);
    }
    std::size_t admitted = 0;
    for (int i = 0; i < 20; ++i) {
        admitted += limit.admit("tg-main", "tg:-7", "4999").admitted ? 1 : 0;
    }
    EXPECT_EQ(admitted, ApprovalAnswerLimit::kAnswersPerWindow - 1);
}

// A flood's drops are reported once a window: its first drop, then the first a window after,
// with the count of those in between.
TEST(ApprovalAnswerLimit, ReportsAFloodOnceAWindow) {
    ::tarn::testing::ManualClock clock;
    ApprovalAnswerLimit limit(clock.reader());
    const auto answer = [&] { return limit.admit("tg-main", "tg:42", "99"); };
    const auto report = [&] {
        const auto verdict = answer();
        EXPECT_FALSE(verdict.admitted);
        return verdict.report;
    };
    for (std::size_t i = 0; i < ApprovalAnswerLimit::kAnswersPerWindow; ++i) {
        EXPECT_TRUE(answer().admitted) << i;
    }
    EXPECT_EQ(report(), 0U);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(report(), std::nullopt) << i;
    }
    clock.advance(ApprovalAnswerLimit::kWindow / 2);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(report(), std::nullopt) << i;
    }
    clock.advance(ApprovalAnswerLimit::kWindow / 2);
    for (std::size_t i = 0; i < ApprovalAnswerLimit::kAnswersPerWindow; ++i) {
        EXPECT_TRUE(answer().admitted) << i;
    }
    EXPECT_EQ(report(), 8U);
    EXPECT_EQ(report(), std::nullopt);
}

} // namespace
} // namespace tarn::channels
