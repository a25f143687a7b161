#include "channels/types.hpp"

#include <gtest/gtest.h>

namespace tarn::channels {
namespace {

TEST(ChannelRecords, WriteEveryKeyInOrderWithNullForAbsentValues) {
    const ChannelStatus status{"tg-1", "Support", "telegram", true, std::nullopt, std::nullopt};
    EXPECT_EQ(to_json_text(json::write(status)),
              R"({"id":"tg-1","name":"Support","platform":"telegram","connected":true,)"
              R"("bot_name":null,"error":null})");
    InboundMessage message;
    message.channel_id = "tg-1";
    message.platform = "telegram";
    message.chat_id = "tg:-100123";
    message.sender_name = "Unknown";
    message.prompt = "hi";
    EXPECT_EQ(
        to_json_text(json::write(message)),
        R"({"channel_id":"tg-1","platform":"telegram","chat_id":"tg:-100123","sender":"",)"
        R"("sender_name":"Unknown","prompt":"hi","mentioned_bot":false,"is_self_chat":false})");
    EXPECT_EQ(to_json_text(json::write(std::vector<ChannelStatus>{})), "[]");
}

constexpr const char* kFullRequest =
    R"({"title":"Run","description":"d","detail":"ls","requester_id":"7","code":"ab12",)"
    R"("allow_bare_command":false,"platform":"telegram","trigger_word":"pip"})";

TEST(ApprovalRequestReader, ReadsObjectsAndArraysAndRefusesBadText) {
    ChannelApprovalRequest bare{"Run",  "d",  std::nullopt, "7",
                                "ab12", true, std::nullopt, std::nullopt};
    const struct {
        const char* name;
        const char* text;
        std::optional<ChannelApprovalRequest> expected; // none: the read fails
    } cases[] = {
        {"optional keys left out",
         R"({"title":"Run","description":"d","requester_id":"7","code":"ab12","allow_bare_command":true})",
         bare},
        {"optional keys null",
         R"({"title":"Run","description":"d","detail":null,"requester_id":"7","code":"ab12",)"
         R"("allow_bare_command":true,"platform":null,"trigger_word":null})",
         bare},
        {"unknown key skipped",
         R"({"title":"Run","description":"d","requester_id":"7","code":"ab12",)"
         R"("allow_bare_command":true,"extra":{"deep":[1,2]}})",
         bare},
        {"line break after",
         "{\"title\":\"Run\",\"description\":\"d\",\"requester_id\":\"7\","
         "\"code\":\"ab12\",\"allow_bare_command\":true}\r\n\t ",
         bare},
        {"array of eight", R"(["Run","d",null,"7","ab12",true,null,null])", bare},
        {"array of seven", R"(["Run","d",null,"7","ab12",true,null])", std::nullopt},
        {"missing allow_bare_command",
         R"({"title":"Run","description":"d","detail":"ls","requester_id":"7","code":"ab12"})",
         std::nullopt},
        {"text for allow_bare_command",
         R"({"title":"Run","description":"d","requester_id":"7","code":"ab12","allow_bare_command":"true"})",
         std::nullopt},
        {"number for code",
         R"({"title":"Run","description":"d","requester_id":"7","code":1234,"allow_bare_command":true})",
         std::nullopt},
        {"key given twice",
         R"({"title":"Run","title":"Run","description":"d","requester_id":"7","code":"ab12",)"
         R"("allow_bare_command":true})",
         std::nullopt},
        {"second object after",
         R"({"title":"Run","description":"d","requester_id":"7","code":"ab12","allow_bare_command":true}{})",
         std::nullopt},
    };
    for (const auto& c : cases) {
        const auto read = read_approval_request(c.text);
        if (c.expected) {
            ASSERT_TRUE(read.has_value()) << c.name << ": " << read.error();
            EXPECT_EQ(*read, *c.expected) << c.name;
        } else {
            EXPECT_FALSE(read.has_value()) << c.name;
        }
    }
}

TEST(ApprovalRequestReader, NamesTheMissingOrRepeatedKey) {
    EXPECT_EQ(read_approval_request(
                  R"({"title":"Run","description":"d","requester_id":"7","code":"ab12"})")
                  .error(),
              "missing field `allow_bare_command`");
    EXPECT_EQ(read_approval_request(R"({"code":"a","code":"b"})").error(),
              "duplicate field `code`");
}

TEST(ApprovalRequestReader, ReadsBackWhatItWrote) {
    const auto read = read_approval_request(kFullRequest);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(to_json_text(json::write(*read)), kFullRequest);
    ChannelApprovalRequest sparse{"T", "", std::nullopt, "", "", false, std::nullopt, std::nullopt};
    EXPECT_EQ(read_approval_request(to_json_text(json::write(sparse))).value(), sparse);
}

} // namespace
} // namespace tarn::channels
