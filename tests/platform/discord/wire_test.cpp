// Reading Discord's payloads: what the channel relies on, and what it refuses.
#include "platform/discord/wire.hpp"

#include <gtest/gtest.h>

namespace tarn::platform::discord {
namespace {

// The message id is 2^64 - 1, the largest value an unsigned 64-bit id can hold, so a reader that
// went through a signed or floating number would fail here. The mention whose id is "bad" is
// dropped without failing the message, which leaves one mention out of two.
TEST(WireTest, AGuildMessageIsReadWithItsMentions) {
    auto message = read_message(Json::parse(R"({"id":"18446744073709551615","channel_id":"77",
        "guild_id":"9","author":{"id":"11","username":"ada","bot":false},"content":"hi",
        "mentions":[{"id":"5000"},{"id":"bad"}]})"));
    ASSERT_TRUE(message) << message.error();
    EXPECT_EQ(message->id, 18446744073709551615ULL);
    EXPECT_EQ(message->guild_id, 9U);
    EXPECT_EQ(message->author.username, "ada");
    EXPECT_FALSE(message->author.bot);
    EXPECT_EQ(message->mentions, std::vector<Snowflake>{5000});
}

// In order, the payloads lack a message id, a channel id and an author, then carry a negative id,
// an id of 2^64 (one past the largest) and an array in place of an object.
TEST(WireTest, PayloadsWithoutTheirIdsAreRefused) {
    const std::vector<std::string> messages{
        R"({"channel_id":"77","author":{"id":"1"}})",
        R"({"id":"1","author":{"id":"1"}})",
        R"({"id":"1","channel_id":"77"})",
        R"({"id":"-1","channel_id":"77","author":{"id":"1"}})",
        R"({"id":"18446744073709551616","channel_id":"77","author":{"id":"1"}})",
        R"([1])",
    };
    for (const auto& text : messages) {
        EXPECT_FALSE(read_message(Json::parse(text))) << text;
    }
    // This click has an id, a channel and a type, but neither a token nor a user.
    EXPECT_FALSE(read_interaction(Json::parse(R"({"id":"1","channel_id":"2","type":3})")));
}

TEST(WireTest, AGuildClickNamesTheMemberAndADirectClickTheUser) {
    auto in_guild = read_interaction(Json::parse(R"({"id":"1","token":"t","type":3,
        "channel_id":"2","member":{"user":{"id":"11","username":"ada"}},
        "data":{"custom_id":"vesk:deny:ab12:11"}})"));
    ASSERT_TRUE(in_guild) << in_guild.error();
    EXPECT_EQ(in_guild->user.id, 11U);
    EXPECT_EQ(in_guild->custom_id, "vesk:deny:ab12:11");
    auto direct = read_interaction(Json::parse(
        R"({"id":"1","token":"t","type":3,"channel_id":"2","user":{"id":"12","username":"bo"}})"));
    ASSERT_TRUE(direct) << direct.error();
    EXPECT_EQ(direct->user.id, 12U);
    // With no data object the custom id reads as empty text, and the click is still accepted.
    EXPECT_EQ(direct->custom_id, "");
}

TEST(WireTest, FramesNeedAnIntegerOpcode) {
    // parse_frame takes raw text, so text that is not JSON has to come back as a failed result.
    EXPECT_FALSE(parse_frame("nonsense"));
    EXPECT_FALSE(parse_frame(R"({"op":"1"})"));
    EXPECT_FALSE(parse_frame(R"({"d":{}})"));
    auto frame = parse_frame(R"({"op":0,"s":3,"t":"READY","d":{"a":1}})");
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->s, 3);
    EXPECT_EQ(frame->t, "READY");
    EXPECT_EQ(frame->d, Json::parse(R"({"a":1})"));
}

TEST(WireTest, IdentifyResumeAndHeartbeatFrames) {
    EXPECT_EQ(Json::parse(identify_frame("tok", kBotIntents))["d"]["intents"], 37376);
    // Parsing both sides makes the order of keys irrelevant, while the heartbeats below are
    // compared as exact text.
    EXPECT_EQ(Json::parse(resume_frame("tok", "s1", 9)),
              Json::parse(R"({"op":6,"d":{"token":"tok","session_id":"s1","seq":9}})"));
    EXPECT_EQ(heartbeat_frame(std::nullopt), R"({"op":1,"d":null})");
    EXPECT_EQ(heartbeat_frame(4), R"({"op":1,"d":4})");
}

} // namespace
} // namespace tarn::platform::discord
