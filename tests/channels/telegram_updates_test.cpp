/*
 * Follows a getUpdates body through both steps without a server: decode_update_batch turns the
 * text into entries, and read_update turns an update into a message to forward, a chat id request
 * or a skip. An entry keeps its id apart from its update, so an update that does not decode can
 * still be confirmed. The expected values are built by two small helpers, one for each side of
 * read_update. The last test covers the way back: the reply to a chat id request and the chat id
 * as the API takes it.
 */
#include "channels/telegram/records.hpp"
#include "channels/telegram/updates.hpp"

#include <gtest/gtest.h>

namespace tarn::channels::telegram {
namespace {

// The envelope reads whole or not at all; each update reads on its own, with its id whenever
// the id itself reads.
TEST(TelegramRecords, DecodesBatchesWholeAndTheirUpdatesOneByOne) {
    // Refused means that the decoder returns an error for the whole body, and Empty that it
    // decodes without entries. Reads and Fails both mean one entry, with or without a decoded
    // update.
    enum class Batch { Refused, Empty, Reads, Fails };
    // The id is the one expected on the single entry, and none where the id itself does not read.
    // For example 9223372036854775808 is one more than a signed 64-bit number holds. In the row
    // with a key given twice the repeat is inside the chat, so the update fails but its id 4 is
    // kept.
    const struct {
        const char* name;
        const char* body;
        Batch batch;
        std::optional<std::int64_t> id;
    } cases[] = {
        {"empty list", R"({"ok":true,"result":[]})", Batch::Empty, std::nullopt},
        {"edited message has no message",
         R"({"ok":true,"result":[{"update_id":1,"edited_message":{"chat":{"id":5}}}]})",
         Batch::Reads, 1},
        {"unknown keys anywhere",
         R"({"ok":true,"result":[{"update_id":1,"message":{"message_id":9,"date":1,)"
         R"("entities":[{"type":"bold"}],"chat":{"id":5,"type":"private"},"text":"hi"}}],"x":1})",
         Batch::Reads, 1},
        {"refusal", R"({"ok":false,"error_code":401,"description":"Unauthorized"})", Batch::Empty,
         std::nullopt},
        {"trailing white space", "{\"ok\":true,\"result\":[]}  \r\n", Batch::Empty, std::nullopt},
        {"trailing garbage", R"({"ok":true,"result":[]}x)", Batch::Refused, std::nullopt},
        {"message without chat", R"({"ok":true,"result":[{"update_id":1,"message":{"text":"a"}}]})",
         Batch::Fails, 1},
        {"sender without is_bot",
         R"({"ok":true,"result":[{"update_id":2,"message":{"chat":{"id":5},)"
         R"("from":{"id":3,"first_name":"A"},"text":"a"}}]})",
         Batch::Fails, 2},
        {"sender id as text",
         R"({"ok":true,"result":[{"update_id":3,"message":{"chat":{"id":5},)"
         R"("from":{"id":"3","is_bot":false,"first_name":"A"},"text":"a"}}]})",
         Batch::Fails, 3},
        {"id as text", R"({"ok":true,"result":[{"update_id":"1"}]})", Batch::Fails, std::nullopt},
        {"id past 64 bits", R"({"ok":true,"result":[{"update_id":9223372036854775808}]})",
         Batch::Fails, std::nullopt},
        {"update not an object", R"({"ok":true,"result":[7]})", Batch::Fails, std::nullopt},
        {"key twice in an update",
         R"({"ok":true,"result":[{"update_id":4,"message":{"chat":{"id":5,"id":6},"text":"a"}}]})",
         Batch::Fails, 4},
        {"result not a list", R"({"ok":true,"result":{}})", Batch::Refused, std::nullopt},
        {"not an object", R"([1,2])", Batch::Refused, std::nullopt},
        {"html", "<html>502</html>", Batch::Refused, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto batch = decode_update_batch(c.body);
        ASSERT_EQ(batch.has_value(), c.batch != Batch::Refused);
        // A refused body has no entries to look at; the assertion above has already checked that
        // the refusal was expected.
        if (!batch) {
            continue;
        }
        // An answer with ok false carries no result at all, which is treated here like an empty
        // list.
        const auto entries = batch->result.value_or(std::vector<UpdateEntry>{});
        if (c.batch == Batch::Empty) {
            EXPECT_TRUE(entries.empty());
            continue;
        }
        ASSERT_EQ(entries.size(), 1U);
        // Checked for failed updates too, because the poll needs their ids to move its offset past
        // them.
        EXPECT_EQ(entries[0].update_id, c.id);
        EXPECT_EQ(entries[0].update.has_value(), c.batch == Batch::Reads);
    }
    // A key twice fails every update of the answer, which still confirms them all.
    const auto twice = decode_update_batch(
        R"({"ok":true,"result":[{"update_id":8,"message":{"chat":{"id":5},"text":"a"}},)"
        R"({"update_id":9,"update_id":10}]})");
    ASSERT_TRUE(twice.has_value()) << twice.error();
    // Stops the test before at(0) and at(1) are read.
    ASSERT_EQ(twice->result->size(), 2U);
    // This update is well formed by itself and fails because of its neighbour, yet keeps its id.
    EXPECT_EQ(twice->result->at(0).update_id, 8);
    EXPECT_FALSE(twice->result->at(0).update.has_value());
    // Of the two values given for the repeated key the last one counts: 10, not 9.
    EXPECT_EQ(twice->result->at(1).update_id, 10);
    EXPECT_FALSE(twice->result->at(1).update.has_value());

    const auto caption = decode_update_batch(
        R"({"ok":true,"result":[{"update_id":3,"message":{"chat":{"id":-100123},"caption":"pic"}}]})");
    ASSERT_TRUE(caption.has_value()) << caption.error();
    // Refers into the decoded batch, so `caption` has to stay alive as long as `message` is used.
    const auto& message = *caption->result->at(0).update->message;
    EXPECT_EQ(message.caption, "pic");
    // A missing text stays apart from an empty one. read_update depends on the difference: a
    // missing text lets the caption step in, an empty one does not.
    EXPECT_EQ(message.text, std::nullopt);
    EXPECT_EQ(message.chat.id, -100123);
}

// Builds the input of read_update. The update id is 7 throughout, as no expected action contains
// it.
TelegramUpdate update_with(std::optional<std::string> text, std::optional<std::string> caption,
                           std::optional<TelegramUser> from, std::int64_t chat = 42) {
    return TelegramUpdate{
        7, TelegramMessage{std::move(text), std::move(caption), {chat}, std::move(from)}};
}

// Builds the expected message and leaves the remaining fields at their defaults. The fixed channel
// id has to match the one handed to read_update below.
InboundMessage inbound(std::string chat, std::string sender, std::string name, std::string prompt) {
    InboundMessage message;
    message.channel_id = "tg-main";
    message.platform = "telegram";
    message.chat_id = std::move(chat);
    message.sender = std::move(sender);
    message.sender_name = std::move(name);
    message.prompt = std::move(prompt);
    return message;
}

TEST(TelegramUpdates, TurnMessagesIntoInboundMessagesOrSkipThem) {
    const TelegramUser ada{99, false, "Ada", "ada_l"};
    const TelegramUser grace{100, false, "Grace", std::nullopt};
    const TelegramUser robot{101, true, "Robot", "robot_bot"};
    // A text that is present decides alone: "" with a caption is skipped, where no text with a
    // caption forwards the caption. The chat id command is recognised by how the text begins, so
    // "/chatid@fake_bot" and "/chatidx" both count and " /chatid" does not. A request still
    // carries the full message next to the bare numeric chat id.
    const struct {
        const char* name;
        TelegramUpdate update;
        UpdateAction expected;
    } cases[] = {
        {"text from a user", update_with("hello", std::nullopt, ada),
         inbound("tg:42", "99", "ada_l", "hello")},
        {"group chat keeps the minus sign", update_with("hi all", std::nullopt, ada, -100123),
         inbound("tg:-100123", "99", "ada_l", "hi all")},
        {"first name without user name", update_with("yo", std::nullopt, grace),
         inbound("tg:42", "100", "Grace", "yo")},
        {"caption when no text", update_with(std::nullopt, "a photo", ada),
         inbound("tg:42", "99", "ada_l", "a photo")},
        {"text wins over caption", update_with("text", "caption", ada),
         inbound("tg:42", "99", "ada_l", "text")},
        {"no sender", update_with("anon", std::nullopt, std::nullopt),
         inbound("tg:42", "", "Unknown", "anon")},
        {"emoji and RTL pass unchanged",
         update_with("\U0001F600 \u05E9\u05DC\u05D5\u05DD", std::nullopt, ada),
         inbound("tg:42", "99", "ada_l", "\U0001F600 \u05E9\u05DC\u05D5\u05DD")},
        {"bot sender", update_with("beep", std::nullopt, robot), SkippedUpdate{}},
        {"sticker: no text, no caption", update_with(std::nullopt, std::nullopt, ada),
         SkippedUpdate{}},
        {"empty text", update_with("", "caption", ada), SkippedUpdate{}},
        {"no message", TelegramUpdate{7, std::nullopt}, SkippedUpdate{}},
        {"chat id command", update_with("/chatid", std::nullopt, ada, -100123),
         ChatIdRequest{inbound("tg:-100123", "99", "ada_l", "/chatid"), -100123}},
        {"command with bot suffix", update_with("/chatid@fake_bot", std::nullopt, ada),
         ChatIdRequest{inbound("tg:42", "99", "ada_l", "/chatid@fake_bot"), 42}},
        {"command followed by letters", update_with("/chatidx", std::nullopt, ada),
         ChatIdRequest{inbound("tg:42", "99", "ada_l", "/chatidx"), 42}},
        {"command after a space is a prompt", update_with(" /chatid", std::nullopt, ada),
         inbound("tg:42", "99", "ada_l", " /chatid")},
    };
    for (const auto& c : cases) {
        const UpdateAction action = read_update(c.update, "tg-main");
        // Ends the test on a different kind of action, so the std::get calls below find the
        // alternative they ask for. A skipped update has nothing more to compare.
        ASSERT_EQ(action.index(), c.expected.index()) << c.name;
        if (const auto* message = std::get_if<InboundMessage>(&action)) {
            EXPECT_EQ(*message, std::get<InboundMessage>(c.expected)) << c.name;
        } else if (const auto* request = std::get_if<ChatIdRequest>(&action)) {
            EXPECT_EQ(request->chat_id, std::get<ChatIdRequest>(c.expected).chat_id) << c.name;
            EXPECT_EQ(request->message, std::get<ChatIdRequest>(c.expected).message) << c.name;
        }
    }
}

TEST(TelegramUpdates, ChatIdReplyAndApiChatIds) {
    // The chat id goes out as a number, and stands between backticks in the text so that Markdown
    // shows it as code. Comparing the whole string also fixes the order of the keys.
    EXPECT_EQ(to_json_text(chat_id_reply(-100123)),
              R"({"chat_id":-100123,"text":"Chat ID: `-100123`\nUse this ID to bind an agent to )"
              R"(this chat.","parse_mode":"Markdown"})");
    EXPECT_EQ(api_chat_id("tg:-100123"), "-100123");
    EXPECT_EQ(api_chat_id("-100123"), "-100123");
    // One prefix is removed, not each of them: what follows the first "tg:" is passed on as it is.
    EXPECT_EQ(api_chat_id("tg:tg:5"), "tg:5");
    // Without the colon it is not the prefix, so the text is left alone.
    EXPECT_EQ(api_chat_id("tg"), "tg");
}

} // namespace
} // namespace tarn::channels::telegram
