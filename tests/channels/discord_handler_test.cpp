// The Discord event handler's routing: which messages and button clicks become inbound
// messages, and what they say.
#include "channels/discord/handler.hpp"

#include <gtest/gtest.h>

#include "fakes/fake_discord.hpp"

namespace tarn::channels::discord {
namespace {

using platform::discord::Interaction;
using platform::discord::Message;
using platform::discord::Ready;
using platform::discord::User;
using testing::FakeDiscord;

using namespace std::chrono_literals;

constexpr std::uint64_t kBot = FakeDiscord::kBotId;
constexpr std::uint64_t kGuild = 9;

// By default a direct message from the human user 11 in channel 77. Ids must differ between
// messages given to one handler, unless a test is about duplicates.
Message message(std::uint64_t id, std::string content, std::uint64_t guild = 0,
                std::vector<std::uint64_t> mentions = {}, User author = {11, "ada", false}) {
    Message made;
    made.id = id;
    made.channel_id = 77;
    // 0 leaves guild_id unset, which is how a direct message is told from a guild message.
    if (guild != 0) {
        made.guild_id = guild;
    }
    made.author = std::move(author);
    made.content = std::move(content);
    made.mentions = std::move(mentions);
    return made;
}

// The id 31 and the token "click-token" come back in the path of the answer,
// "/interactions/31/click-token/callback". Type 3 is a click on a message component.
Interaction click(std::uint64_t user, std::string custom_id, int type = 3) {
    return Interaction{31, "click-token", type, 77, User{user, "ada", false}, std::move(custom_id)};
}

class DiscordHandlerTest : public ::testing::Test {
protected:
    // Each handler starts with no remembered message ids and without the bot's own id, which it
    // learns from ready().
    std::unique_ptr<Handler> make_handler(std::string trigger_word) {
        return std::make_unique<Handler>(
            runtime_, "chan-1", std::move(trigger_word), queue_,
            std::make_shared<const platform::discord::RestClient>(fake_.api_url(), fake_.token()));
    }

    // What the handler put into the queue for one event.
    template <class Event> std::vector<InboundMessage> forwarded(Event event) {
        runtime_.block_on(std::move(event));
        InboundMessage sentinel;
        sentinel.channel_id = "sentinel";
        runtime_.block_on(queue_->send(sentinel));
        std::vector<InboundMessage> got;
        while (true) {
            auto next = runtime_.block_on(queue_->receive());
            // An empty result from receive() ends the loop as well, so it cannot spin.
            if (!next || next->channel_id == "sentinel") {
                return got;
            }
            got.push_back(std::move(*next));
        }
    }

    FakeDiscord fake_;
    platform::runtime::Runtime runtime_{2, 2};
    InboundSender queue_ = std::make_shared<InboundQueue>(runtime_.executor());
};

// A message, the trigger word of its channel, and what should come out of the handler.
struct RouteCase {
    std::string name;
    std::string trigger_word;
    Message event;
    // None: dropped.
    std::optional<std::string> prompt;
    // Expected to be true only where the bot itself is mentioned; a mention of user 42 does not
    // set it.
    bool mentioned = false;
};

TEST_F(DiscordHandlerTest, MessagesAreRoutedByKindMentionAndTriggerWord) {
    const User other_bot{12, "helper", true};
    const User own_bot{kBot, "FakeBot", true};
    // In a guild with a trigger word, a message passes if it mentions the bot, contains the word
    // in either case, or is an approval command. A blank trigger word counts as none. User
    // mentions are cut out and the ends trimmed, so "a <@42> b" keeps both inner spaces, while a
    // role mention stays in the text.
    const std::vector<RouteCase> cases{
        {"direct message", "", message(1, "  hello  "), "hello"},
        {"guild without mention, no trigger word", "", message(2, "hello", kGuild), "hello"},
        {"guild without mention, blank trigger word", "  ", message(3, "hello", kGuild), "hello"},
        {"guild without mention or trigger word", "vesk", message(4, "hello", kGuild),
         std::nullopt},
        {"guild with the trigger word in other case", "vesk", message(5, "Hey VESK, go", kGuild),
         "Hey VESK, go"},
        {"guild mentioning the bot", "vesk", message(6, "<@5000> status", kGuild, {kBot}), "status",
         true},
        {"guild mentioning the bot with !", "vesk", message(7, "<@!5000> status", kGuild, {kBot}),
         "status", true},
        {"guild mentioning someone else", "vesk", message(8, "<@42> status", kGuild, {42}),
         std::nullopt},
        {"guild approval command", "vesk", message(9, "/approve ab12", kGuild), "/approve ab12"},
        {"direct message with a mention", "", message(10, "<@5000> hi", 0, {kBot}), "hi", true},
        {"another bot", "", message(11, "<@5000> hi", 0, {kBot}, other_bot), std::nullopt},
        {"the bot itself", "", message(12, "hello", 0, {}, own_bot), std::nullopt},
        {"blank", "", message(13, " \n\t "), std::nullopt},
        {"nothing but mentions", "", message(14, "<@5000> <@!42>", 0, {kBot, 42}), std::nullopt},
        {"role mention", "", message(15, "<@&99> hi"), "<@&99> hi"},
        {"mention between words", "", message(16, "a <@42> b", 0, {42}), "a  b"},
    };
    for (const auto& c : cases) {
        auto handler = make_handler(c.trigger_word);
        // Gives the handler the bot's id, without which the mention cases could not match.
        runtime_.block_on(handler->ready(Ready{{kBot, "FakeBot", true}, "s", ""}));
        const auto got = forwarded(handler->message(c.event));
        if (!c.prompt) {
            EXPECT_TRUE(got.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(got.size(), 1U) << c.name;
        const InboundMessage expected{"chan-1",
                                      "discord",
                                      "discord:77",
                                      std::to_string(c.event.author.id),
                                      c.event.author.username,
                                      *c.prompt,
                                      c.mentioned,
                                      false};
        EXPECT_EQ(got[0], expected) << c.name;
    }
}

// The same text is sent under ids 1 and 2, because a repeat of id 1 would be dropped as a
// duplicate and prove nothing about ready().
TEST_F(DiscordHandlerTest, BeforeReadyNothingCountsAsAMentionOfTheBot) {
    auto handler = make_handler("vesk");
    EXPECT_TRUE(forwarded(handler->message(message(1, "<@5000> hi", kGuild, {kBot}))).empty());
    runtime_.block_on(handler->ready(Ready{{kBot, "FakeBot", true}, "s", ""}));
    EXPECT_EQ(forwarded(handler->message(message(2, "<@5000> hi", kGuild, {kBot}))).size(), 1U);
}

TEST_F(DiscordHandlerTest, AMessageDeliveredTwiceIsRoutedOnce) {
    auto handler = make_handler("");
    EXPECT_EQ(forwarded(handler->message(message(1, "hello"))).size(), 1U);
    EXPECT_TRUE(forwarded(handler->message(message(1, "hello"))).empty());
    // The id is recorded before the text is looked at, so an empty message uses it up and the
    // later one with text is dropped.
    EXPECT_TRUE(forwarded(handler->message(message(2, "", 0))).empty());
    EXPECT_TRUE(forwarded(handler->message(message(2, "now with text"))).empty())
        << "a dropped message's id is remembered too";
}

TEST_F(DiscordHandlerTest, AfterOneHundredAndOneIdsTheFiftyOldestAreForgotten) {
    auto handler = make_handler("");
    // The 101st id sets off the clean-up: 1 to 50 are forgotten and 51 to 101 stay.
    for (std::uint64_t id = 1; id <= 101; ++id) {
        ASSERT_EQ(forwarded(handler->message(message(id, "m"))).size(), 1U) << id;
    }
    // Id 50 passes as new and is remembered again. That makes 52 ids, too few for another
    // clean-up, so the two checks below still see 51 and 101.
    EXPECT_EQ(forwarded(handler->message(message(50, "again"))).size(), 1U);
    EXPECT_TRUE(forwarded(handler->message(message(51, "again"))).empty());
    EXPECT_TRUE(forwarded(handler->message(message(101, "again"))).empty());
}

// A button click, the command it should put into the queue, and the answer the clicker should get.
struct ClickCase {
    std::string name;
    std::uint64_t user;
    std::string custom_id;
    int type = 3;
    // None: nothing goes on.
    std::optional<std::string> prompt;
    // Empty: the click gets no answer.
    std::string answer = {};
};

TEST_F(DiscordHandlerTest, ButtonClicksAreAnsweredOnlyToTheClickerAndTheAskersGoOnAsCommands) {
    // The last part of the custom_id must equal the clicking user. A colon inside the code makes
    // five parts instead of four, so the click is ignored without an answer. Approving all sends
    // "/approve-all" without the code.
    const std::vector<ClickCase> cases{
        {"approve", 11, "vesk:approve:ab12:11", 3, "/approve ab12", "Got it."},
        {"approve all", 11, "vesk:approve_all:ab12:11", 3, "/approve-all",
         "Approved for the rest of this session."},
        {"deny", 11, "vesk:deny:ab12:11", 3, "/deny ab12", "Got it."},
        {"someone else", 12, "vesk:approve:ab12:11", 3, std::nullopt,
         "Only the person who asked can approve or deny this."},
        {"a colon in the code", 11, "vesk:approve:a:b:11", 3, std::nullopt},
        {"an unknown action", 11, "vesk:maybe:ab12:11", 3, std::nullopt},
        {"not a component", 11, "vesk:approve:ab12:11", 2, std::nullopt},
    };
    auto handler = make_handler("");
    for (const auto& c : cases) {
        // The fake keeps the calls of earlier cases, so each case compares with the count before
        // its own click.
        const auto answers_before = fake_.calls("/interactions/").size();
        auto got = forwarded(handler->interaction_create(click(c.user, c.custom_id, c.type)));
        if (c.prompt) {
            ASSERT_EQ(got.size(), 1U) << c.name;
            InboundMessage expected{"chan-1", "discord", "discord:77", std::to_string(c.user),
                                    "ada",    *c.prompt, false,        false};
            expected.button_click = true;
            EXPECT_EQ(got[0], expected) << c.name;
        } else {
            EXPECT_TRUE(got.empty()) << c.name;
        }
        if (c.answer.empty()) {
            EXPECT_EQ(fake_.calls("/interactions/").size(), answers_before) << c.name;
            continue;
        }
        // The answer is sent independently of the queued command, so it may arrive after
        // forwarded() has returned.
        ASSERT_TRUE(fake_.wait_until(
            [&] { return fake_.calls("/interactions/").size() == answers_before + 1; }, 10s))
            << c.name;
        const auto answers = fake_.calls("/interactions/");
        EXPECT_EQ(answers.back().path, "/interactions/31/click-token/callback");
        EXPECT_EQ(answers.back().body["data"]["content"], c.answer) << c.name;
        // This is the Discord flag that shows the answer to the clicker alone.
        EXPECT_EQ(answers.back().body["data"]["flags"], 64) << c.name;
    }
}

// Discord drops a click's answer after three seconds: it goes out while the queue is full.
TEST_F(DiscordHandlerTest, AClickIsAnsweredWhileTheQueueIsFull) {
    // Fills the queue to its capacity, so the handler's own send has to wait for room.
    for (std::size_t i = 0; i < InboundQueue::kCapacity; ++i) {
        InboundMessage waiting;
        waiting.channel_id = "waiting";
        runtime_.block_on(queue_->send(waiting));
    }
    auto handler = make_handler("");
    // The handler reads the event while it waits on the queue: it outlives the wait.
    const Interaction event = click(11, "vesk:approve:ab12:11");
    // Spawned and not blocked on: the handler cannot finish until something is received, and this
    // thread does that only further down.
    runtime_.spawn(handler->interaction_create(event));
    // Nothing has been received yet, so an answer here proves that it did not wait for the queue.
    ASSERT_TRUE(fake_.wait_until([&] { return fake_.calls("/interactions/").size() == 1; }, 10s));
    EXPECT_EQ(fake_.calls("/interactions/")[0].body["data"]["content"], "Got it.");

    std::optional<InboundMessage> last;
    // Receives one more than the capacity. The first receive makes room for the waiting command,
    // and the last one, after all the fillers, returns it.
    for (std::size_t i = 0; i <= InboundQueue::kCapacity; ++i) {
        last = runtime_.block_on(queue_->receive());
    }
    ASSERT_TRUE(last);
    EXPECT_EQ(last->prompt, "/approve ab12");
    EXPECT_TRUE(last->button_click);
}

// Clicks are not checked for repeats as messages are: the same interaction id 31 comes twice, and
// both times the command goes on and an answer goes out.
TEST_F(DiscordHandlerTest, ASecondClickSendsTheCommandAgain) {
    auto handler = make_handler("");
    EXPECT_EQ(forwarded(handler->interaction_create(click(11, "vesk:deny:ab12:11"))).size(), 1U);
    EXPECT_EQ(forwarded(handler->interaction_create(click(11, "vesk:deny:ab12:11"))).size(), 1U);
    EXPECT_TRUE(fake_.wait_until([&] { return fake_.calls("/interactions/").size() == 2; }, 10s));
}

} // namespace
} // namespace tarn::channels::discord
