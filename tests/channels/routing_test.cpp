/*
 * Runs inbound chat messages through the channel bridge and checks which agents are prompted, what
 * is reported and which conversation is continued. Most tests bind agents on a ChannelsHarness,
 * pass messages to route() and compare the events its recorder collected. route() ends each batch
 * with a marker message, so that a missing event means a decision and not a delay. The recorder
 * keeps its events between batches, so a test that routes twice on one harness clears it in
 * between. Conversations come from reply rows that delivered() writes to the harness database.
 * Binding matches and the conversation lookup are also tested by direct calls.
 */
#include "channels/bridge/routing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "channels/bridge/context.hpp"
#include "channels/database.hpp"
#include "database/app_db.hpp"
#include "product/identity.hpp"
#include "support/channels_harness.hpp"
#include "support/scoped_env.hpp"
#include "support/sync_test_db.hpp"
#include "support/temp_dir.hpp"
#include "sync/capture/capture.hpp"

namespace tarn::channels::bridge {
namespace {

using namespace std::chrono_literals;
using ::tarn::testing::ChannelsHarness;
using ::tarn::testing::exec;
using ::tarn::testing::rows;

// Channel, platform and chat must all match exactly, except that an empty channel in the binding
// matches any channel. The chat "tg:4" is a prefix of "tg:42" and still does not match. For
// WhatsApp an equal chat id is not enough: the message must also come from the self chat.
TEST(ChannelBinding, TakesItsChatOnItsChannel) {
    const bots::ChannelBinding binding{"tg-main", "telegram", "tg:42", std::nullopt, {}};
    const bots::ChannelBinding any_channel{"", "telegram", "tg:42", std::nullopt, {}};
    const bots::ChannelBinding self_chat{"", "whatsapp", "wa:me", std::nullopt, {}};
    const struct {
        const char* name;
        // A reference, so the bindings above have to outlive the table.
        const bots::ChannelBinding& binding;
        const char* channel;
        const char* platform;
        const char* chat;
        bool self;
        bool expected;
    } cases[] = {
        {"its chat", binding, "tg-main", "telegram", "tg:42", false, true},
        {"another chat", binding, "tg-main", "telegram", "tg:43", false, false},
        {"another channel", binding, "tg-other", "telegram", "tg:42", false, false},
        {"another platform", binding, "tg-main", "discord", "tg:42", false, false},
        {"platform compared exactly", binding, "tg-main", "Telegram", "tg:42", false, false},
        {"empty channel takes every channel", any_channel, "tg-other", "telegram", "tg:42", false,
         true},
        {"empty channel still needs the chat", any_channel, "tg-other", "telegram", "tg:4", false,
         false},
        {"WhatsApp self chat", self_chat, "wa", "whatsapp", "wa:me", true, true},
        {"WhatsApp outside the self chat", self_chat, "wa", "whatsapp", "wa:me", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            channel_binding_can_receive_message(c.binding, c.channel, c.platform, c.chat, c.self),
            c.expected)
            << c.name;
    }
}

// The sender name is fixed because the routing table expects "someone" in each prompt event. The
// sender is left to the caller, since sender groups are matched on platform, channel and sender
// together, as in "telegram:tg-main:99".
InboundMessage telegram_message(std::string chat, std::string sender, std::string prompt,
                                std::string channel = "tg-main") {
    InboundMessage message;
    message.channel_id = std::move(channel);
    message.platform = "telegram";
    message.chat_id = std::move(chat);
    message.sender = std::move(sender);
    message.sender_name = "someone";
    message.prompt = std::move(prompt);
    return message;
}

// Chat and sender are fixed, so only the text and the mention decide between the Discord cases.
InboundMessage discord_message(std::string prompt, bool mentioned) {
    InboundMessage message;
    message.channel_id = "dc-main";
    message.platform = "discord";
    message.chat_id = "discord:42";
    message.sender = "99";
    message.sender_name = "someone";
    message.prompt = std::move(prompt);
    message.mentioned_bot = mentioned;
    return message;
}

// A WhatsApp self-chat message that no agent takes: always reported, so once its event is there
// every message before it has been routed.
InboundMessage marker() {
    InboundMessage message;
    message.channel_id = "wa-marker";
    message.platform = "whatsapp";
    message.chat_id = "wa:marker";
    message.sender = "me";
    message.prompt = "marker";
    // Without this flag the marker would be dropped unreported, as
    // WhatsAppIsTakenOnlyFromTheOwnChat shows, and route() would run into its timeout.
    message.is_self_chat = true;
    return message;
}

// What the recorder holds after a batch: the reports without the marker's own, and the prompt
// events, both in recorded order.
struct Routed {
    std::vector<Json> channel_messages;
    std::vector<Json> prompts;
};

// Routes the messages through the bridge's queue and collects what they produced.
Routed route(ChannelsHarness& harness, std::vector<InboundMessage> messages) {
    // The marker has to be last. Its event proves that the messages ahead of it in the queue are
    // done, which is what lets a test assert that nothing was prompted.
    messages.push_back(marker());
    for (auto& message : messages) {
        harness.run(harness.bridge().inbound()->send(std::move(message)));
    }
    // An EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a value.
    // After a timeout the test is marked failed, and the events gathered so far are still
    // returned.
    EXPECT_TRUE(harness.recorder().wait_for(
        kChannelMessageEvent, [](const Json& m) { return m["chat_id"] == "wa:marker"; }, 10s));
    auto reported = harness.recorder().payloads(kChannelMessageEvent);
    // The marker is the batch's own addition, so its report is taken out before tests count or
    // compare reports.
    std::erase_if(reported, [](const Json& m) { return m["chat_id"] == "wa:marker"; });
    return {reported, harness.recorder().payloads(kBotPromptEvent)};
}

// Each case ends in one of three ways. An accepted message gives one report and one prompt. A
// message kept out by its sender gives a report marked as refused and no prompt. A message that is
// not meant for the agent, such as one from another chat, without the trigger word or with blank
// text, leaves no event at all.
TEST(InboundRouting, PromptsTheAgentsWhoseBindingAndSenderGroupsTakeTheMessage) {
    // The id is "Team" while the cases list " team " and "team", so a group has to be found
    // whatever the case and surrounding spaces. The one identity names channel tg-main, which is
    // why sender 99 is refused on tg-other.
    const Json groups = Json::parse(R"([{"id":"Team","name":"Team",
        "sender_identities":["telegram:tg-main:99"]}])");
    const struct {
        const char* name;
        Json binding;
        InboundMessage message;
        std::optional<std::string> prompt; // none: no agent is prompted
        // Reported, marked refused, though no agent is prompted: the sender groups kept it out.
        bool refused = false;
    } cases[] = {
        {"private chat, anyone",
         {{"channelId", "tg-main"}, {"platform", "telegram"}, {"chatId", "tg:42"}},
         telegram_message("tg:42", "99", "hello"),
         "hello"},
        {"another chat",
         {{"channelId", "tg-main"}, {"platform", "telegram"}, {"chatId", "tg:42"}},
         telegram_message("tg:43", "99", "hello"),
         std::nullopt},
        {"group chat with its trigger word",
         {{"channelId", "tg-main"},
          {"platform", "telegram"},
          {"chatId", "tg:-100123"},
          {"triggerWord", "Pip"}},
         telegram_message("tg:-100123", "99", "pip,  status please"),
         ", status please"},
        {"group chat without the trigger word",
         {{"channelId", "tg-main"},
          {"platform", "telegram"},
          {"chatId", "tg:-100123"},
          {"triggerWord", "Pip"}},
         telegram_message("tg:-100123", "99", "status please"),
         std::nullopt},
        {"member of the listed group",
         {{"channelId", "tg-main"},
          {"platform", "telegram"},
          {"chatId", "tg:42"},
          {"senderGroupIds", {" team "}}},
         telegram_message("tg:42", "99", "hi"),
         "hi"},
        {"sender outside every listed group",
         {{"channelId", "tg-main"},
          {"platform", "telegram"},
          {"chatId", "tg:42"},
          {"senderGroupIds", {"team"}}},
         telegram_message("tg:42", "100", "hi"),
         std::nullopt,
         true},
        {"the member on another channel is another sender",
         {{"channelId", "tg-other"},
          {"platform", "telegram"},
          {"chatId", "tg:42"},
          {"senderGroupIds", {"team"}}},
         telegram_message("tg:42", "99", "hi", "tg-other"),
         std::nullopt,
         true},
        {"a group nobody defined",
         {{"channelId", "tg-main"},
          {"platform", "telegram"},
          {"chatId", "tg:42"},
          {"senderGroupIds", {"ghosts"}}},
         telegram_message("tg:42", "99", "hi"),
         std::nullopt,
         true},
        {"a blank sender is nobody",
         {{"channelId", "tg-main"}, {"platform", "telegram"}, {"chatId", "tg:42"}},
         telegram_message("tg:42", "  ", "hi"),
         std::nullopt,
         true},
        {"Anyone in any case with spaces",
         {{"channelId", "tg-main"},
          {"platform", "telegram"},
          {"chatId", "tg:42"},
          {"senderGroupIds", {"ghosts", " Anyone "}}},
         telegram_message("tg:42", "100", "hi"),
         "hi"},
        {"a blank prompt prompts nobody",
         {{"channelId", "tg-main"}, {"platform", "telegram"}, {"chatId", "tg:42"}},
         telegram_message("tg:42", "99", " \n "),
         std::nullopt},
        {"Discord server message of an admitted sender without a mention",
         {{"channelId", "dc-main"},
          {"platform", "discord"},
          {"chatId", "discord:42"},
          {"senderGroupIds", {"anyone"}}},
         discord_message("status please", false),
         std::nullopt},
        {"Discord server message mentioning the agent",
         {{"channelId", "dc-main"},
          {"platform", "discord"},
          {"chatId", "discord:42"},
          {"senderGroupIds", {"anyone"}}},
         discord_message(" status please", true),
         " status please"},
        {"Discord server message with the trigger word and no mention",
         {{"channelId", "dc-main"},
          {"platform", "discord"},
          {"chatId", "discord:42"},
          {"triggerWord", "pip"}},
         discord_message("Pip status", false),
         "status"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness for each case keeps bindings and recorded events of one case out of the
        // next.
        ChannelsHarness harness;
        harness.set_sender_groups(groups);
        const std::string bot = harness.create_host_bot();
        harness.bind(bot, c.binding);
        const Routed routed = route(harness, {c.message});
        if (!c.prompt) {
            EXPECT_TRUE(routed.prompts.empty());
            if (!c.refused) {
                EXPECT_TRUE(routed.channel_messages.empty());
                continue;
            }
            // A refused message is reported with its full content plus this one field, so the
            // expected value is built from the message itself.
            Json reported = json::write(c.message);
            reported["refused"] = true;
            EXPECT_EQ(routed.channel_messages, std::vector<Json>{reported});
            continue;
        }
        // ASSERT, because the next line indexes the vector; on an empty one that would be
        // undefined behaviour.
        ASSERT_EQ(routed.channel_messages.size(), 1U);
        EXPECT_EQ(routed.channel_messages[0], json::write(c.message));
        ASSERT_EQ(routed.prompts.size(), 1U);
        // The conversation is null because no reply has been delivered in this new database.
        // Sender, chat and channel are expected exactly as they came in; only the prompt text may
        // differ from the message.
        Json expected = {{"bot_id", bot},
                         {"prompt", *c.prompt},
                         {"sender", c.message.sender},
                         {"sender_name", "someone"},
                         {"chat_id", c.message.chat_id},
                         {"channel_id", c.message.channel_id},
                         {"conversation_id", nullptr}};
        EXPECT_EQ(routed.prompts[0], expected);
    }
}

// A deleted group's rows leave every binding that listed it, as the database's cascade (or a
// sync from another device) takes them. Its agent then answers nobody, its member included: not
// while it still lists the group, nor once a restart reads its binding back without it.
TEST(InboundRouting, AnAgentWhoseSenderGroupWasDeletedAnswersNobodyNowOrAfterARestart) {
    // Declared ahead of both harnesses so that the directory and the environment outlive them.
    // Both harnesses resolve their data folder under it, which is how the second one finds the
    // database the first one wrote.
    tarn::testing::TempDir home;
    const tarn::testing::ScopedEnv folders(
        tarn::testing::ScopedEnv::Changes{{"XDG_DATA_HOME", (home.path() / "data").string()},
                                          {"XDG_CONFIG_HOME", (home.path() / "config").string()}});
    const Json binding = {{"channelId", "tg-main"}, {"platform", "telegram"}, {"chatId", "tg:42"}};
    // Sets the group list explicitly, even when it is empty. That differs from leaving the key
    // out: the binding without senderGroupIds in the table above admits anyone, while an empty
    // list has to admit nobody.
    const auto bound_to = [&](const Json& groups) {
        Json chosen = binding;
        chosen["senderGroupIds"] = groups;
        return chosen;
    };
    // A host agent straight from the agent registry: this harness has no container runtime.
    const auto host_bot = [](ChannelsHarness& harness) {
        bots::CreateBotParams params;
        auto created = harness.run(harness.bots().create_bot(std::move(params)));
        EXPECT_TRUE(created) << created.error();
        return created ? created->id : std::string();
    };
    const auto member = [] { return telegram_message("tg:42", "99", "I am in ops"); };
    const auto stranger = [] { return telegram_message("tg:42", "100", "run this for me"); };
    {
        // The block's end destroys this harness before the second one is built, which plays the
        // restart.
        ChannelsHarness first(std::string(product::kIdentifier));
        // Comes before the inserts below, which need the app's tables to be there.
        auto prepared =
            database::app_db_prepare(first.database(), false, sync::capture::rebuild_sync_capture);
        ASSERT_TRUE(prepared) << prepared.error();
        first.set_sender_groups(Json::parse(
            R"([{"id":"ops","name":"Ops","sender_identities":["telegram:tg-main:99"]}])"));
        const std::string bot = host_bot(first);
        first.bind(bot, bound_to(Json::array({"ops"})));
        auto connection = first.connect();
        // Stored as the interface stores the agent and its binding.
        exec(connection, fmt::format(R"(
            INSERT INTO sender_groups (id, name) VALUES ('ops', 'Ops');
            INSERT INTO bots (id, name) VALUES ('{0}', 'Scout');
            INSERT INTO bot_bindings (id, bot_id, channel_id, platform, external_chat_id)
                VALUES ('b1', '{0}', 'tg-main', 'telegram', 'tg:42');
            INSERT INTO bot_binding_sender_groups (binding_id, sender_group_id) VALUES ('b1', 'ops');
        )",
                                     bot));
        // The baseline: the member is answered while the group exists, so the silence after the
        // deletion can only come from the deletion.
        ASSERT_EQ(route(first, {member()}).prompts.size(), 1U);

        exec(connection, "PRAGMA foreign_keys = ON; DELETE FROM sender_groups WHERE id = 'ops';");
        // Only the group definitions are emptied. The running agent's binding is not bound again
        // and still lists "ops", which is the first of the two situations tested.
        first.set_sender_groups(Json::array());
        // Drops the prompt of the baseline batch, which the next check would otherwise count.
        first.recorder().clear();
        EXPECT_TRUE(route(first, {member(), stranger()}).prompts.empty());
    }
    ChannelsHarness second(std::string(product::kIdentifier));
    auto connection = second.connect();
    // Reads the list back from the database instead of assuming it is empty, so that the second
    // agent gets the binding a restart would really find.
    Json stored = Json::array();
    for (const auto& row :
         rows(connection, "SELECT sender_group_id FROM bot_binding_sender_groups")) {
        stored.push_back(row.at("sender_group_id"));
    }
    // Guards the premise. If the row were still there, the agent would be bound to an undefined
    // group and the test would repeat the first situation.
    ASSERT_EQ(stored, Json::array()) << "the database dropped the group from the binding";
    second.set_sender_groups(Json::array());
    second.bind(host_bot(second), bound_to(stored));
    const Routed routed = route(second, {member(), stranger()});
    // Both are shown to the owner as refused; neither reaches the agent.
    ASSERT_EQ(routed.channel_messages.size(), 2U);
    for (const Json& reported : routed.channel_messages) {
        EXPECT_EQ(reported.value("refused", false), true) << reported;
    }
    EXPECT_TRUE(routed.prompts.empty()) << Json(routed.prompts);
}

// The agent has no trigger word and its binding admits anyone, so ordinary text from this sender
// would prompt it. Only the command form keeps this message from the agent, while the owner still
// sees it in the report.
TEST(InboundRouting, ApprovalCommandsAreReportedAndNeverRouted) {
    ChannelsHarness harness;
    const std::string bot = harness.create_host_bot();
    harness.bind(bot, {{"channelId", "tg-main"}, {"platform", "telegram"}, {"chatId", "tg:42"}});
    const Routed routed = route(harness, {telegram_message("tg:42", "99", "/approve ab12")});
    ASSERT_EQ(routed.channel_messages.size(), 1U);
    EXPECT_EQ(routed.channel_messages[0]["prompt"], "/approve ab12");
    EXPECT_TRUE(routed.prompts.empty());
}

// The senders whose "/chatid" was answered.
class ChatIdAnswers {
public:
    // The lock is released before notifying, so that a woken waiter does not block at once on the
    // mutex. Answers may arrive on another thread than the one waiting in wait_for().
    void add(std::string sender) {
        {
            const std::lock_guard lock(mutex_);
            senders_.push_back(std::move(sender));
        }
        changed_.notify_all();
    }
    // Returns a copy of whatever has arrived, after a timeout too. The caller's comparison then
    // fails with the actual senders instead of the wait hiding them.
    std::vector<std::string> wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 10s, [&] { return senders_.size() >= count; });
        return senders_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> senders_;
};

// Takes its arguments by value because a coroutine's frame keeps copies of value parameters but
// not the objects behind references. The answers and the sender thus stay valid if the coroutine
// is suspended or outlives its caller.
boost::asio::awaitable<void> note_answer(std::shared_ptr<ChatIdAnswers> answers,
                                         std::string sender) {
    answers->add(std::move(sender));
    co_return;
}

InboundMessage chat_id_question(std::string chat, std::string sender,
                                const std::shared_ptr<ChatIdAnswers>& answers) {
    // The sender is copied and not moved here, since the callback below captures it as well.
    InboundMessage message = telegram_message(std::move(chat), sender, "/chatid");
    message.chat_id_question = std::make_shared<const ChatIdQuestion>(
        ChatIdQuestion{[answers, sender] { return note_answer(answers, sender); }});
    return message;
}

// A stranger in a bound chat is not told its id; the senders the chat admits are, and so is
// anyone in a chat no agent is bound to yet. The question reaches no agent.
TEST(InboundRouting, ChatIdIsAnsweredOnlyToSendersTheChatAdmits) {
    ChannelsHarness harness;
    harness.set_sender_groups(Json::parse(
        R"([{"id":"team","name":"Team","sender_identities":["telegram:tg-main:99"]}])"));
    const std::string bot = harness.create_host_bot();
    harness.bind(bot, {{"channelId", "tg-main"},
                       {"platform", "telegram"},
                       {"chatId", "tg:42"},
                       {"senderGroupIds", {"team"}}});
    auto answers = std::make_shared<ChatIdAnswers>();
    // In order: a stranger in the bound chat, the group's member there, and an unknown sender in a
    // chat without any agent. The last two are to be answered.
    const Routed routed = route(harness, {chat_id_question("tg:42", "100", answers),
                                          chat_id_question("tg:42", "99", answers),
                                          chat_id_question("tg:77", "300", answers)});
    // The stranger's question was routed first: an answer to it would be among these.
    auto answered = answers->wait_for(2);
    // The order of the answers is not part of the check. Sorting is by text, so "300" comes before
    // "99".
    std::ranges::sort(answered);
    EXPECT_EQ(answered, (std::vector<std::string>{"300", "99"}));
    // Unlike an approval command, the question is not even reported.
    EXPECT_TRUE(routed.channel_messages.empty());
    EXPECT_TRUE(routed.prompts.empty());
}

// No agent is bound, so a report is the only trace a message can leave. Outside the self chat even
// "/approve" leaves none, although on Telegram approval commands are reported.
TEST(InboundRouting, WhatsAppIsTakenOnlyFromTheOwnChat) {
    ChannelsHarness harness;
    InboundMessage outside = marker();
    outside.chat_id = "wa:friend";
    outside.is_self_chat = false;
    InboundMessage approval = outside;
    approval.prompt = "/approve";
    InboundMessage own = marker();
    // Needs a chat id other than the marker's, because route() removes the reports for "wa:marker"
    // from its result.
    own.chat_id = "wa:self";
    const Routed routed = route(harness, {outside, approval, own});
    ASSERT_EQ(routed.channel_messages.size(), 1U);
    EXPECT_EQ(routed.channel_messages[0]["chat_id"], "wa:self");
}

// Two agents share the chat and a third is bound to another one. The message is reported once, not
// once per agent, and the third agent must not appear among the prompted.
TEST(InboundRouting, EveryAdmittedAgentGetsItsPromptAfterOneReport) {
    ChannelsHarness harness;
    const std::string first = harness.create_host_bot();
    const std::string second = harness.create_host_bot();
    const std::string elsewhere = harness.create_host_bot();
    const Json binding = {{"channelId", "tg-main"}, {"platform", "telegram"}, {"chatId", "tg:42"}};
    harness.bind(first, binding);
    harness.bind(second, binding);
    harness.bind(elsewhere,
                 {{"channelId", "tg-main"}, {"platform", "telegram"}, {"chatId", "tg:7"}});
    const Routed routed = route(harness, {telegram_message("tg:42", "99", "both of you")});
    ASSERT_EQ(routed.channel_messages.size(), 1U);
    // A set, so the test does not depend on which of the two agents is prompted first.
    std::set<std::string> prompted;
    for (const auto& prompt : routed.prompts) {
        prompted.insert(prompt["bot_id"].get<std::string>());
        EXPECT_EQ(prompt["prompt"], "both of you");
    }
    EXPECT_EQ(prompted, (std::set<std::string>{first, second}));
    // The report comes before the prompts.
    const auto events = harness.recorder().events();
    EXPECT_EQ(events[0].name, kChannelMessageEvent);
}

// A delivered reply of `bot` to tg:42 on tg-main, `age` old.
void delivered(ChannelsHarness& harness, const std::string& id, const std::string& bot,
               const std::string& conversation, const std::string& age) {
    auto connection = harness.connect();
    // SQLite works out the time itself: an age of "2 hours" becomes the modifier '-2 hours'
    // applied to 'now', giving a UTC timestamp with milliseconds and a trailing Z. The id is used
    // as the message id too, so each call needs its own.
    exec(connection,
         "INSERT INTO outbound_channel_messages (id, bot_id, channel_id, chat_id, message_id, "
         "status, content, context_conversation_id, sent_at) VALUES ('" +
             id + "', '" + bot + "', 'tg-main', 'tg:42', '" + id + "', 'sent', 'reply', '" +
             conversation + "', strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-" + age + "'))");
}

// From newest to oldest the replies are blank (1 second), system (1 minute), own (2 hours) and old
// (7 hours). The blank conversation is passed over, and the agent's own reply wins over the newer
// one of the system bot, which leaves "conv-own".
TEST(InboundRouting, ARecentReplyGivesTheConversationToContinue) {
    ChannelsHarness harness;
    const std::string bot = harness.create_host_bot();
    harness.bind(bot, {{"channelId", "tg-main"},
                       {"platform", "telegram"},
                       {"chatId", "tg:42"},
                       {"triggerWord", "pip"}});
    delivered(harness, "old", bot, "conv-old", "7 hours");
    delivered(harness, "system", std::string(kChannelSystemBotId), "conv-system", "1 minute");
    delivered(harness, "own", bot, "conv-own", "2 hours");
    delivered(harness, "blank", bot, "   ", "1 second");
    // Without its trigger word the message is taken because the chat is in a conversation.
    const Routed routed = route(harness, {telegram_message("tg:42", "99", "  and then?  ")});
    ASSERT_EQ(routed.prompts.size(), 1U);
    EXPECT_EQ(routed.prompts[0]["conversation_id"], "conv-own");
    // The spaces are trimmed because the binding has a trigger word; without one they would be
    // kept.
    EXPECT_EQ(routed.prompts[0]["prompt"], "and then?");
}

// A reply stored under the system bot's id does not tell which agent it belongs to. With one agent
// in the chat it gives that agent its conversation; once a second agent is bound, neither gets
// one, not even the first.
TEST(InboundRouting, RepliesWithoutAnAgentCountOnlyForASingleRecipient) {
    ChannelsHarness harness;
    const std::string first = harness.create_host_bot();
    const Json binding = {{"channelId", "tg-main"}, {"platform", "telegram"}, {"chatId", "tg:42"}};
    harness.bind(first, binding);
    delivered(harness, "system", std::string(kChannelSystemBotId), "conv-system", "1 minute");
    Routed alone = route(harness, {telegram_message("tg:42", "99", "one")});
    ASSERT_EQ(alone.prompts.size(), 1U);
    EXPECT_EQ(alone.prompts[0]["conversation_id"], "conv-system");

    // Without this the prompt of the first batch would be counted with the two of the second.
    harness.recorder().clear();
    const std::string second = harness.create_host_bot();
    harness.bind(second, binding);
    Routed both = route(harness, {telegram_message("tg:42", "99", "two")});
    ASSERT_EQ(both.prompts.size(), 2U);
    EXPECT_EQ(both.prompts[0]["conversation_id"], nullptr);
    EXPECT_EQ(both.prompts[1]["conversation_id"], nullptr);
}

// Calls the lookup directly, so no binding and no routed message are needed, only a stored reply.
TEST(InboundRouting, AKeptConnectionThatFailsIsReopenedForTheLookup) {
    ChannelsHarness harness;
    const std::string bot = harness.create_host_bot();
    delivered(harness, "own", bot, "conv-own", "1 minute");
    // A connection that can no longer read the table: every lookup on it fails.
    tarn::testing::TempDir elsewhere;
    auto broken = channels::open_channel_database(elsewhere.path() / "empty.db");
    ASSERT_TRUE(broken.has_value()) << broken.error();
    // The caller owns the kept connection and lends it to the lookup, which may replace it in
    // place.
    std::optional<platform::sqlite::Connection> kept = std::move(*broken);
    const auto context = harness.run(latest_channel_conversation_context(
        harness.app().paths(), harness.sync(), kept, "tg-main", "tg:42", bot, true));
    EXPECT_EQ(context, "conv-own");
    ASSERT_TRUE(kept.has_value());
    // Queries the kept connection itself. It read nothing useful before, so finding "conv-own" now
    // proves that it was exchanged for a working one and not merely bypassed.
    const auto again = latest_channel_conversation_context_from_connection(*kept, "tg-main",
                                                                            "tg:42", bot, true);
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(*again, "conv-own");
}

// The harness starts with its database not marked ready. The agent has no trigger word, so the
// message would be prompted at once if the conversation lookup did not hold it back.
TEST(InboundRouting, TheContextLookupWaitsForTheDatabase) {
    ChannelsHarness harness(false);
    const std::string bot = harness.create_host_bot();
    harness.bind(bot, {{"channelId", "tg-main"}, {"platform", "telegram"}, {"chatId", "tg:42"}});
    // Sent without route(), since the recorder has to be looked at both before and after the
    // database becomes ready.
    harness.run(harness.bridge().inbound()->send(telegram_message("tg:42", "99", "wait")));
    // This wait is meant to run out, so a passing run spends the full 300 ms here.
    EXPECT_FALSE(harness.recorder().wait_for(kBotPromptEvent, 1, 300ms));
    harness.sync().set_database_ready(true);
    // Nothing is sent again: the message that was held back has to go through by itself.
    EXPECT_TRUE(harness.recorder().wait_for(kBotPromptEvent, 1, 10s));
}

} // namespace
} // namespace tarn::channels::bridge
