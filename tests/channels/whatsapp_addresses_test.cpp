// WhatsApp addresses: their text forms, chat ids, the own-chat test, where replies go, and the
// echo filter that keeps the adapter's own sends from coming back as prompts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channels/whatsapp/addresses.hpp"
#include "channels/whatsapp/outbound_echo.hpp"
#include "platform/whatsapp/jid.hpp"

namespace tarn::channels::whatsapp {
namespace {

namespace wa = platform::whatsapp;
using namespace std::chrono_literals;

// Lets the tables below write addresses as text. A text that does not parse fails the running test
// without stopping it, and a default Jid takes its place so the caller still gets a value.
wa::Jid jid(const std::string& text) {
    auto parsed = wa::parse_jid(text);
    EXPECT_TRUE(parsed) << text << ": " << parsed.error();
    return parsed.value_or(wa::Jid{});
}

TEST(WhatsAppAddresses, TextFormsParseAndPrintBack) {
    struct Case {
        std::string text;
        wa::Jid jid;
    };
    // The third value of each address is the agent, written after a dot, and the fourth the
    // device, written after a colon: 15551234567.1:3 gives 1 and 3. An absent part reads as 0 and
    // a 0 is not printed, so the short forms survive the trip back too.
    const std::vector<Case> cases{
        {"15551234567@s.whatsapp.net", {"15551234567", "s.whatsapp.net", 0, 0, 0}},
        {"15551234567:12@s.whatsapp.net", {"15551234567", "s.whatsapp.net", 0, 12, 0}},
        {"15551234567.1:3@s.whatsapp.net", {"15551234567", "s.whatsapp.net", 1, 3, 0}},
        {"98765432101234@lid", {"98765432101234", "lid", 0, 0, 0}},
        {"98765432101234:7@lid", {"98765432101234", "lid", 0, 7, 0}},
        {"120363041234567890@g.us", {"120363041234567890", "g.us", 0, 0, 0}},
    };
    for (const auto& c : cases) {
        auto parsed = wa::parse_jid(c.text);
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
        EXPECT_EQ(*parsed, c.jid) << c.text;
        EXPECT_EQ(wa::to_string(*parsed), c.text);
    }
}

TEST(WhatsAppAddresses, MalformedTextsAreRefusedWithTheirFault) {
    // The letter in 1555:x is refused for its form, while 70000 and 300 are plain digits and are
    // refused for their size. Apart from the empty text, each error repeats the whole input and
    // not just the part at fault.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "empty address"},
        {"15551234567", "missing '@' in 15551234567"},
        {"15551234567@", "missing server in 15551234567@"},
        {"1555:x@s.whatsapp.net", "bad device in 1555:x@s.whatsapp.net"},
        {"1555:70000@s.whatsapp.net", "bad device in 1555:70000@s.whatsapp.net"},
        {"1555.300@s.whatsapp.net", "bad agent in 1555.300@s.whatsapp.net"},
    };
    for (const auto& [text, error] : cases) {
        auto parsed = wa::parse_jid(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error(), error);
    }
}

TEST(WhatsAppAddresses, ChatIdsCarryThePrefixOnce) {
    // The rule is a plain test of the start: a text beginning with wa: comes back as it is, and
    // another gets wa: in front. So wa without its colon becomes wa:wa, a doubled prefix is not
    // collapsed, and a device such as :7 is kept.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"15551234567@s.whatsapp.net", "wa:15551234567@s.whatsapp.net"},
        {"wa:15551234567@s.whatsapp.net", "wa:15551234567@s.whatsapp.net"},
        {"wa:wa:15551234567@s.whatsapp.net", "wa:wa:15551234567@s.whatsapp.net"},
        {"98765432101234:7@lid", "wa:98765432101234:7@lid"},
        {"120363041234567890@g.us", "wa:120363041234567890@g.us"},
        {"wa", "wa:wa"},
        {"wa:", "wa:"},
        {"", "wa:"},
    };
    for (const auto& [text, chat_id] : cases) {
        EXPECT_EQ(normalize_whatsapp_chat_id(text), chat_id) << text;
    }
}

TEST(WhatsAppAddresses, TheOwnChatIsNamedByEitherOwnAccountWhateverTheDevice) {
    // Both own accounts carry device 5, while the chats below carry device 9 or none, so a match
    // shows that the device is left out of the comparison.
    const auto phone = jid("15551234567:5@s.whatsapp.net");
    const auto lid = jid("98765432101234:5@lid");
    struct Case {
        std::string chat;
        std::optional<wa::Jid> phone;
        std::optional<wa::Jid> lid;
        bool self;
    };
    // User and server must both equal those of a known account. 15551234567@lid has the phone's
    // user on the other server and does not match, and 98765432101234@lid matches only while the
    // lid account is given. With neither account known, no chat is the own one.
    const std::vector<Case> cases{
        {"15551234567@s.whatsapp.net", phone, lid, true},
        {"15551234567:9@s.whatsapp.net", phone, std::nullopt, true},
        {"98765432101234@lid", phone, lid, true},
        {"98765432101234@lid", std::nullopt, lid, true},
        {"98765432101234@lid", phone, std::nullopt, false},
        {"15551234567@lid", phone, lid, false},
        {"15550000000@s.whatsapp.net", phone, lid, false},
        {"120363041234567890@g.us", phone, lid, false},
        {"15551234567@s.whatsapp.net", std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_whatsapp_self_chat(jid(c.chat), c.phone, c.lid), c.self) << c.chat;
    }
}

TEST(WhatsAppAddresses, OwnChatRepliesGoToTheDeviceFreePhoneNumber) {
    const auto phone = jid("15551234567:5@s.whatsapp.net");
    const auto lid = jid("98765432101234:5@lid");
    struct Case {
        std::string chat;
        std::optional<wa::Jid> phone;
        std::optional<wa::Jid> lid;
        std::string target;
    };
    // The phone account wins even when the chat was named by its lid, and the lid is used only
    // when no phone account is known. Any other chat comes back unchanged: 15550000000:2 keeps its
    // device 2.
    const std::vector<Case> cases{
        {"15551234567:12@s.whatsapp.net", phone, lid, "15551234567@s.whatsapp.net"},
        {"98765432101234@lid", phone, lid, "15551234567@s.whatsapp.net"},
        {"98765432101234@lid", std::nullopt, lid, "98765432101234@lid"},
        {"15550000000:2@s.whatsapp.net", phone, lid, "15550000000:2@s.whatsapp.net"},
        {"120363041234567890@g.us", phone, lid, "120363041234567890@g.us"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wa::to_string(resolve_outbound_chat_jid(jid(c.chat), c.phone, c.lid)), c.target)
            << c.chat;
    }
    // None of the texts here sets an integrator, so it is set by hand and the addresses are
    // compared whole, not as text.
    wa::Jid integrated = jid("15550000000@s.whatsapp.net");
    integrated.integrator = 3;
    EXPECT_EQ(resolve_outbound_chat_jid(integrated, phone, lid), integrated);
}

constexpr std::string_view kChat = "wa:15551234567@s.whatsapp.net";
// The filter takes the time as an argument, so the tests move it by adding to this start and never
// have to wait.
const Instant kStart{};

TEST(WhatsAppEchoFilter, AConfirmedSendIsIgnoredOnceByItsId) {
    RecentOutbound recent;
    // A send is recorded in two steps: first its text alone, then the message id once the send has
    // returned one.
    track_pending_outbound_echo(recent, kChat, "Done.", kStart);
    confirm_outbound_echo(recent, kChat, "Done.", "3EB01", kStart + 1s);
    EXPECT_FALSE(should_ignore_outbound_echo(recent, kChat, "3EB09", "Other", kStart + 2s));
    // A confirmed entry no longer matches by text: the same words under the id 3EB09 are a message
    // of their own.
    EXPECT_FALSE(should_ignore_outbound_echo(recent, kChat, "3EB09", "Done.", kStart + 2s));
    EXPECT_TRUE(should_ignore_outbound_echo(recent, kChat, "3EB01", "Done.", kStart + 2s));
    // The match above used the entry up, so the same id is not ignored a second time.
    EXPECT_FALSE(should_ignore_outbound_echo(recent, kChat, "3EB01", "Done.", kStart + 3s));
    EXPECT_TRUE(recent.empty());
}

TEST(WhatsAppEchoFilter, AnEchoBeforeTheSendReturnsMatchesThePendingTextOfItsChat) {
    RecentOutbound recent;
    track_pending_outbound_echo(recent, kChat, "Done.", kStart);
    // A pending text counts only within its own chat, and this miss must leave the entry in place
    // for the next call.
    EXPECT_FALSE(
        should_ignore_outbound_echo(recent, "wa:other@s.whatsapp.net", "x", "Done.", kStart + 1s));
    EXPECT_TRUE(should_ignore_outbound_echo(recent, kChat, "3EB01", "Done.", kStart + 1s));
    confirm_outbound_echo(recent, kChat, "Done.", "3EB01", kStart + 2s);
    ASSERT_EQ(recent.size(), 1U);
    EXPECT_EQ(recent.front().message_id, "3EB01");
    // Nothing else matches it; it expires.
    track_pending_outbound_echo(recent, kChat, "Later", kStart + 12s + 1ns);
    // The entry was confirmed at 2 s, so at 12 s and 1 ns its age is 10 s and 1 ns, just past the
    // limit. Tracking the next text drops it.
    ASSERT_EQ(recent.size(), 1U);
    EXPECT_EQ(recent.front().text, "Later");
}

TEST(WhatsAppEchoFilter, AFailedSendLeavesNothingToMatch) {
    RecentOutbound recent;
    track_pending_outbound_echo(recent, kChat, "Done.", kStart);
    // A failed send has no id, so its entry is found by chat and text. Left in place, it would
    // swallow the next message with the same words.
    clear_pending_outbound_echo(recent, kChat, "Done.");
    EXPECT_FALSE(should_ignore_outbound_echo(recent, kChat, "3EB07", "Done.", kStart + 1s));
}

TEST(WhatsAppEchoFilter, EntriesExpireFromTheFrontAfterTenSeconds) {
    struct Case {
        const char* name;
        std::chrono::nanoseconds age;
        bool ignored;
    };
    // The limit is inclusive. A negative age, as after a clock change, counts as current and not
    // as expired.
    const std::vector<Case> cases{
        {"exactly ten seconds", 10s, true},
        {"ten seconds and a nanosecond", 10s + 1ns, false},
        {"a clock that went back", -5s, true},
    };
    for (const auto& c : cases) {
        RecentOutbound recent;
        track_pending_outbound_echo(recent, kChat, "Done.", kStart + 20s);
        confirm_outbound_echo(recent, kChat, "Done.", "3EB01", kStart + 20s);
        EXPECT_EQ(
            should_ignore_outbound_echo(recent, kChat, "3EB01", "Done.", kStart + 20s + c.age),
            c.ignored)
            << c.name;
    }
    // An expired entry behind a current one stays until it reaches the front.
    RecentOutbound recent;
    // At 20 s these two are 5 and 20 seconds old. Expiry stops at the current one in front, so the
    // old one is still there to match.
    recent.push_back({std::string(kChat), "new", "3EB02", kStart + 15s});
    recent.push_back({std::string(kChat), "old", "3EB01", kStart});
    EXPECT_TRUE(should_ignore_outbound_echo(recent, kChat, "3EB01", "old", kStart + 20s));
}

TEST(WhatsAppEchoFilter, TwoEqualSendsAreConfirmedNewestFirst) {
    RecentOutbound recent;
    track_pending_outbound_echo(recent, kChat, "ok", kStart);
    track_pending_outbound_echo(recent, kChat, "ok", kStart + 1s);
    confirm_outbound_echo(recent, kChat, "ok", "3EB02", kStart + 2s);
    ASSERT_EQ(recent.size(), 2U);
    // Both entries fit the chat and text, and the id goes to the later one. The earlier stays
    // pending and can still match by its text.
    EXPECT_FALSE(recent[0].message_id.has_value());
    EXPECT_EQ(recent[1].message_id, "3EB02");
    // Confirming restarts the age: the time moves from 1 s to 2 s.
    EXPECT_EQ(recent[1].recorded_at, kStart + 2s);
}

} // namespace
} // namespace tarn::channels::whatsapp
