/*
 * Tests the sealed sessions between phones and the desktop from both ends: a TestPhone seals and
 * opens boxes, the fake relay carries them, and the recorded events show what reaches the
 * interface. A session starts with a hello from the phone and a ready from the desktop, and its
 * boxes are numbered from 0 in each direction. Envelopes are handled in the order pushed, so a
 * good box sent last tells a test that what came before it has been dealt with. Checks that
 * something did not happen lean on that, or on a log entry or counter waited for first.
 */
#include <algorithm>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "relay_rig.hpp"

namespace tarn::testing {
namespace {

// Builds the message that goes inside a box. The tests tell messages apart by requestId, so it has
// to differ wherever order or origin is checked.
Json inner_request(const std::string& type, const std::string& request_id, Json payload) {
    return Json{{"v", 1},  {"id", "inner-" + request_id}, {"type", type},
                {"ts", 1}, {"requestId", request_id},     {"payload", std::move(payload)}};
}

// What the relay or a phone can have logged at will shares one budget.
std::size_t budgeted_entries(const RelayRig& rig) {
    // A log code that shares the budget has to be in this list, or its entries go uncounted and
    // the limit tests pass too easily.
    std::size_t count = 0;
    for (const char* event :
         {"mobile_message_refused", "unencrypted_message_ignored", "secure_hello_invalid",
          "secure_hello_received", "secure_hello_key_mismatch", "secure_ready_sent",
          "secure_box_stale_session", "relay_pong_received", "relay_error_received"}) {
        count += rig.log_events(event).size();
    }
    return count;
}

TEST(RelaySession, PhoneAndInterfaceTalkThroughSealedBoxes) {
    RelayRig rig;
    TestPhone phone("phone-1");
    auto connected = rig.connect({phone.record()});
    ASSERT_TRUE(connected.ok) << connected.value.dump();
    // The command answers before the link is up, so connected has to be waited for separately.
    EXPECT_EQ(connected.value["status"], "connecting");
    ASSERT_TRUE(rig.wait_connected());

    const auto token = rig.relay().requests().front();
    EXPECT_EQ(token.method, "POST");
    EXPECT_EQ(token.path, "/api/app/remote/desktop/token");
    EXPECT_EQ(token.authorization, std::string("Bearer ") + RelayRig::kToken);
    const auto upgrade = rig.relay().upgrades().front();
    for (const auto& [name, value] : upgrade.headers) {
        EXPECT_NE(name, "User-Agent") << value;
    }

    ASSERT_TRUE(rig.open_session(phone, "session-1"));
    const Json ready = rig.sent("secure.ready").back();
    // The ready carries the hello's request id, "hello-" followed by the session id, which ties
    // the answer to its hello.
    EXPECT_EQ(ready["requestId"], "hello-session-1");
    EXPECT_EQ(ready["source"], (Json{{"role", "desktop"}, {"deviceId", RelayRig::kDesktopId}}));
    EXPECT_EQ(ready["target"], (Json{{"role", "mobile"}, {"deviceId", "phone-1"}}));

    // A text unlikely to turn up by chance, so that finding it in the relay's traffic or the log
    // further down means that plaintext got out.
    const std::string marker = "plain-marker-4417";
    rig.relay().push(relay_frame({phone.box(inner_request("chat.list", "r1", {{"q", marker}}))}));
    ASSERT_TRUE(rig.wait_for_event([](const Json& event) { return event["event"] == "message"; }));
    const Json message = rig.messages().front();
    EXPECT_EQ(message["type"], "chat.list");
    EXPECT_EQ(message["requestId"], "r1");
    EXPECT_EQ(message["payload"]["q"], marker);
    EXPECT_EQ(message["source"], (Json{{"role", "mobile"}, {"deviceId", "phone-1"}}));

    const Json reply = {{"v", 1},
                        {"id", "reply-1"},
                        {"type", "chat.list.result"},
                        {"ts", 2},
                        {"requestId", "r1"},
                        {"target", {{"role", "mobile"}, {"deviceId", "phone-1"}}},
                        {"payload", {{"answer", marker + "-back"}}}};
    auto sent = rig.call("remote_relay_send", {{"message", reply}});
    ASSERT_TRUE(sent.ok) << sent.value.dump();
    EXPECT_EQ(sent.value, true);
    ASSERT_TRUE(rig.wait_for_sent("secure.box"));
    const Json box = rig.sent("secure.box").back();
    // The request id is repeated on the outside of the box, so it can be read without opening it.
    EXPECT_EQ(box["requestId"], "r1");
    // The desktop numbers its own boxes from 0, whatever number the phone has reached.
    EXPECT_EQ(box["payload"]["seq"], 0);
    auto opened = phone.open(box);
    ASSERT_TRUE(opened);
    EXPECT_EQ((*opened)["payload"]["answer"], marker + "-back");

    // A second reply carries the next number; the relay never saw any plaintext or key.
    ASSERT_TRUE(rig.call("remote_relay_send", {{"message", reply}}).ok);
    ASSERT_TRUE(rig.wait_for_sent("secure.box", 2));
    EXPECT_EQ(rig.sent("secure.box").back()["payload"]["seq"], 1);
    // Goes through everything the relay received, not only the boxes, so a leak in a ready or a
    // ping would be found as well.
    for (const auto& text : rig.relay().received()) {
        EXPECT_EQ(text.find(marker), std::string::npos) << text;
        EXPECT_EQ(text.find(rig.desktop_keys().private_text()), std::string::npos);
    }
    // Secrets stay out of the log.
    const std::string log = rig.log_text();
    EXPECT_EQ(log.find(RelayRig::kToken), std::string::npos);
    EXPECT_EQ(log.find(rig.desktop_keys().private_text()), std::string::npos);
    EXPECT_EQ(log.find(phone.session_key_text()), std::string::npos);
    EXPECT_EQ(log.find(marker), std::string::npos);
    // One session was opened, so one entry is due; the sends that followed must not have caused
    // another ready.
    EXPECT_EQ(rig.log_events("secure_ready_sent").size(), 1u);
}

TEST(RelaySession, MessagesReachTheInterfaceInSendingOrderAndReplaysAreDropped) {
    RelayRig rig;
    TestPhone phone("phone-1");
    rig.connect({phone.record()});
    ASSERT_TRUE(rig.wait_connected());
    ASSERT_TRUE(rig.open_session(phone, "s"));
    // Sealed up front with explicit numbers, so the frames can be pushed in any order and the very
    // same box can be sent twice.
    const Json zero = phone.box(inner_request("a", "r0", 0), 0);
    const Json one = phone.box(inner_request("a", "r1", 1), 1);
    const Json two = phone.box(inner_request("a", "r2", 2), 2);
    // Box 0 is handed on at once and 2 is held for the missing 1. The repeated 0 is behind the run
    // and the repeated 2 is already waiting, so both are dropped. Box 1 then releases 1 and 2, and
    // the last frame is all repeats. The pushes must follow closely, since the gap may stay open
    // for only 300 ms.
    rig.relay().push(relay_frame({zero}));
    rig.relay().push(relay_frame({two}));
    rig.relay().push(relay_frame({zero, two}));
    rig.relay().push(relay_frame({one}));
    rig.relay().push(relay_frame({one, zero}));
    ASSERT_TRUE(rig.relay().wait_until([&] { return rig.messages().size() >= 3; }));
    // The frames after the last one are handled too before this check.
    rig.relay().push(relay_frame({phone.box(inner_request("a", "r3", 3), 3)}));
    ASSERT_TRUE(rig.relay().wait_until([&] { return rig.messages().size() >= 4; }));
    const auto messages = rig.messages();
    // Box 3 was pushed behind all the repeats, so one that had been handed on would already be in
    // this list as a fifth message.
    ASSERT_EQ(messages.size(), 4u);
    for (int index = 0; index < 4; ++index) {
        EXPECT_EQ(messages[index]["requestId"], "r" + std::to_string(index));
    }
    EXPECT_EQ(rig.state().snapshot().status, "connected");
}

TEST(RelaySession, AStalledGapDropsTheSession) {
    RelayRig rig;
    TestPhone phone("phone-1");
    rig.connect({phone.record()});
    ASSERT_TRUE(rig.wait_connected());
    ASSERT_TRUE(rig.open_session(phone, "s"));
    // Number 2 arrives while 0 is expected, so it is held until gap_wait, 300 ms here, runs out
    // and the session is dropped.
    rig.relay().push(relay_frame({phone.box(inner_request("a", "r2", 2), 2)}));
    ASSERT_TRUE(rig.wait_for_log("secure_box_gap_timeout"));
    EXPECT_EQ(rig.log_events("secure_box_gap_timeout")[0]["context"]["mobileDeviceId"], "phone-1");
    // This is the number the session was waiting for, but it comes too late: the phone is told to
    // start a new session.
    rig.relay().push(relay_frame({phone.box(inner_request("a", "r0", 0), 0)}));
    ASSERT_TRUE(rig.wait_for_sent("error"));
    const Json reply = rig.sent("error").back();
    EXPECT_EQ(reply["payload"]["code"], "secure_session_required");
    EXPECT_EQ(reply["payload"]["message"],
              "Secure connection is still starting. Try again in a moment.");
    EXPECT_EQ(reply["requestId"], "r0");
    // The held box 2 went with its session and must not surface either.
    EXPECT_TRUE(rig.messages().empty());
}

TEST(RelaySession, ATooLongReorderBufferDropsTheSession) {
    RelayRig rig;
    TestPhone phone("phone-1");
    rig.connect({phone.record()});
    ASSERT_TRUE(rig.wait_connected());
    ASSERT_TRUE(rig.open_session(phone, "s"));
    std::vector<Json> early;
    // With box 0 missing, none of the 257 can be handed on, so all of them have to wait in the
    // buffer.
    for (std::uint64_t seq = 1; seq <= 257; ++seq) {
        early.push_back(phone.box(inner_request("a", "x", 0), seq));
    }
    // Sent in parts because one frame with all the boxes could pass the 64 KiB frame limit and end
    // the link instead. The parts start at 0, 50 and so on up to 250, where std::min keeps the
    // last one to the 7 boxes left.
    for (std::size_t at = 0; at < early.size(); at += 50) {
        std::vector<Json> part(early.begin() + at, early.begin() + std::min(at + 50, early.size()));
        rig.relay().push(relay_frame(part));
    }
    ASSERT_TRUE(rig.wait_for_log("secure_box_gap_timeout"));
    // The box that would have closed the gap finds no session, which shows that the buffer was
    // thrown away rather than kept for it.
    rig.relay().push(relay_frame({phone.box(inner_request("a", "r0", 0), 0)}));
    ASSERT_TRUE(rig.wait_for_sent("error"));
    EXPECT_TRUE(rig.messages().empty());
}

TEST(RelaySession, UntrustedPhonesGetNothing) {
    // Every refusal and ignored message is logged here.
    auto timings = fast_relay_timings();
    // Raised well above what this test causes, so that the log budget hides none of the entries it
    // looks for.
    timings.frame_log_burst = 1000;
    RelayRig rig(timings);
    TestPhone trusted("phone-1");
    TestPhone stranger("phone-9");
    // Has to be in place before the hello below, because an unknown phone makes the desktop fetch
    // the list again. The list given at connect leaves phone-9 out; this one names it as revoked.
    rig.relay().answer_settings(
        200, Json{{"desktop",
                   {{"deviceId", RelayRig::kDesktopId},
                    {"name", "D"},
                    {"online", true},
                    {"enabled", true}}},
                  {"mobileDevices", {trusted.record(), stranger.record("revoked")}}}
                 .dump());
    rig.connect({trusted.record()});
    ASSERT_TRUE(rig.wait_connected());

    // A phone the list does not trust: one refresh, then its hello is refused; the link stays.
    rig.relay().push(relay_frame({stranger.hello("s9")}));
    ASSERT_TRUE(rig.wait_for_log("mobile_message_refused"));
    const Json refused = rig.log_events("mobile_message_refused")[0]["context"];
    EXPECT_EQ(refused["error"], "Mobile encryption key is not trusted.");
    EXPECT_EQ(refused["mobileDeviceId"], "phone-9");
    EXPECT_EQ(refused["type"], "secure.hello");
    EXPECT_EQ(refused["refusedCount"], 1);
    // The single refresh had its chance to make the phone trusted, and the refusal came after it.
    EXPECT_EQ(rig.relay().settings_requests(), 1u);
    EXPECT_EQ(rig.relay().requests().back().authorization,
              std::string("Bearer ") + RelayRig::kToken);
    EXPECT_TRUE(rig.sent("secure.ready").empty());
    EXPECT_EQ(rig.state().snapshot().status, "connected");
    EXPECT_EQ(rig.relay().connections(), 1u);

    // More strangers' hellos within the refresh gap ask the account service nothing more.
    for (int hello = 0; hello < 40; ++hello) {
        rig.relay().push(relay_frame({stranger.hello("s-" + std::to_string(hello))}));
    }
    // The first hello and these 40 make 41. The counter shows that all were handled, so the
    // request count checked next is final.
    ASSERT_TRUE(rig.relay().wait_until(
        [&] { return rig.state().lock_inner()->refused_frames == 41; }));
    EXPECT_EQ(rig.relay().settings_requests(), 1u);

    // The stranger's sealed box finds no session.
    rig.relay().push(relay_frame({stranger.box(inner_request("a", "x", 0))}));
    ASSERT_TRUE(rig.wait_for_sent("error"));

    // The trusted phone announcing another key is refused; its session is not made.
    rig.relay().push(relay_frame({trusted.hello("s1", PhoneKeys::generate().public_text())}));
    ASSERT_TRUE(rig.wait_for_log("secure_hello_key_mismatch"));
    // The second error of this test: the first one answered the stranger's box.
    ASSERT_TRUE(rig.wait_for_sent("error", 2));
    EXPECT_EQ(rig.sent("error").back()["payload"]["message"],
              "Pair this phone again to keep the connection private.");

    // Unsealed envelopes from phones, a ready and a ping are never handed on.
    rig.relay().push(relay_frame({phone_envelope("phone-1", "chat.list", {{"q", 1}}, "r"),
                                  phone_envelope("phone-1", "secure.ready", {}),
                                  phone_envelope("phone-1", "Secure.Hello", {})}));
    ASSERT_TRUE(rig.wait_for_log("unencrypted_message_ignored", 3));
    EXPECT_EQ(rig.log_events("unencrypted_message_ignored")[0]["context"]["type"], "chat.list");
    EXPECT_TRUE(rig.messages().empty());
}

// A box that fails to open must leave the expected number and the boxes already held as they were.
TEST(RelaySession, ABoxThatDoesNotOpenChangesNothing) {
    RelayRig rig;
    TestPhone phone("phone-1");
    TestPhone other("phone-2");
    rig.connect({phone.record(), other.record()});
    ASSERT_TRUE(rig.wait_connected());
    ASSERT_TRUE(rig.open_session(phone, "s"));
    ASSERT_TRUE(rig.open_session(other, "o"));
    // Box 1 waits for 0, which does not open: neither reaches the interface.
    rig.relay().push(relay_frame({phone.box(inner_request("a", "r1", 1), 1),
                                  phone.box_with_wrong_key(inner_request("a", "forged", 0))}));
    ASSERT_TRUE(rig.wait_for_log("mobile_message_refused"));
    const Json refused = rig.log_events("mobile_message_refused")[0]["context"];
    EXPECT_EQ(refused["error"], "Secure message could not be verified.");
    EXPECT_EQ(refused["type"], "secure.box");
    EXPECT_EQ(refused["mobileDeviceId"], "phone-1");
    EXPECT_TRUE(rig.messages().empty());

    // The other phone talks on over the same link; the phone's real box 0 opens the run.
    rig.relay().push(relay_frame({other.box(inner_request("b", "o0", 0))}));
    ASSERT_TRUE(rig.relay().wait_until([&] { return rig.messages().size() == 1; }));
    EXPECT_EQ(rig.messages()[0]["requestId"], "o0");
    // Number 0 is still expected because the failed box did not use it up. This one has to arrive
    // within gap_wait of box 1, or the session would be dropped with it.
    rig.relay().push(relay_frame({phone.box(inner_request("a", "r0", 0), 0)}));
    // Three messages: o0 from the other phone, then r0, which releases the held r1.
    ASSERT_TRUE(rig.relay().wait_until([&] { return rig.messages().size() == 3; }));
    EXPECT_EQ(rig.messages()[1]["requestId"], "r0");
    EXPECT_EQ(rig.messages()[2]["requestId"], "r1");
    EXPECT_EQ(rig.relay().connections(), 1u);
    EXPECT_EQ(rig.state().snapshot().status, "connected");
}

// No frame the relay passes on from a phone, however hostile, ends the link or a session: the
// phone's next real box and the other phone's boxes go through.
TEST(RelaySession, HostileFramesNeverDropTheLink) {
    RelayRig rig;
    TestPhone phone("phone-1");
    TestPhone other("phone-2");
    TestPhone revoked("phone-3");
    TestPhone stranger("phone-9");
    rig.connect({phone.record(), other.record(), revoked.record("revoked")});
    ASSERT_TRUE(rig.wait_connected());
    ASSERT_TRUE(rig.open_session(other, "o"));
    const std::string zero_key(43, 'A');
    struct Case {
        const char* name;
        // Called only when its case runs, since phone.box() seals for the session that the phone
        // has just opened.
        std::function<Json()> envelope;
    };
    const Case cases[] = {
        {"hello of an unknown phone", [&] { return stranger.hello("x1"); }},
        {"hello of a revoked phone", [&] { return revoked.hello("x2"); }},
        {"another algorithm",
         [&] {
             Json hello = stranger.hello("x3");
             // Sent under the paired phone's id, so that the hello is not turned away merely as
             // coming from an unknown device.
             hello["source"]["deviceId"] = "phone-1";
             hello["payload"]["algorithm"] = "ROT13";
             return hello;
         }},
        {"all-zero keys",
         [&] {
             Json hello = stranger.hello("x4");
             hello["source"]["deviceId"] = "phone-1";
             hello["payload"]["publicKey"] = zero_key;
             hello["payload"]["ephemeralPublicKey"] = zero_key;
             return hello;
         }},
        {"negative sequence",
         [&] {
             Json box = phone.box(inner_request("a", "n", 1), 1);
             // Changed after sealing: the number stands outside the ciphertext, and so do the time
             // and the nonce altered in the cases below.
             box["payload"]["seq"] = -1;
             return box;
         }},
        {"negative time",
         [&] {
             Json box = phone.box(inner_request("a", "t", 1), 1);
             box["ts"] = -1;
             return box;
         }},
        {"unreadable box at the expected number",
         [&] {
             Json box = phone.box(inner_request("a", "u", 1), 1);
             box["payload"]["nonce"] = "***";
             return box;
         }},
        {"altered ciphertext at the expected number",
         [&] {
             Json box = phone.box(inner_request("a", "c", 1), 1);
             // Two whole base64 groups swapped: still readable, no longer what was sealed.
             auto text = box["payload"]["ciphertext"].get<std::string>();
             // Four base64 characters stand for three bytes, so bytes 0 to 2 trade places with
             // bytes 3 to 5 and the length stays the same.
             std::swap_ranges(text.begin(), text.begin() + 4, text.begin() + 4);
             box["payload"]["ciphertext"] = text;
             return box;
         }},
    };
    // Runs on across the cases because they share one rig, whose counter is not reset: after the
    // third case it has to be 3.
    std::uint64_t refused = 0;
    for (const auto& c : cases) {
        // Each case gets a session of its own, so the phone's numbers start from 0 again.
        ASSERT_TRUE(rig.open_session(phone, std::string("s-") + c.name)) << c.name;
        const std::size_t before = rig.messages().size();
        // Opening box 0 makes the new session the live one and moves the expected number to 1,
        // which is the number the altered boxes below carry.
        rig.relay().push(relay_frame({phone.box(inner_request("a", "first", 0), 0)}));
        rig.relay().push(relay_frame({c.envelope()}));
        ++refused;
        // Waits for the refusal before sending more, and by comparing for equality also checks
        // that one envelope counts once.
        ASSERT_TRUE(rig.relay().wait_until(
            [&] { return rig.state().lock_inner()->refused_frames == refused; }))
            << c.name;
        rig.relay().push(relay_frame({other.box(inner_request("b", c.name, 0))}));
        // Uses the same number 1 as the refused box, so it gets through only if that box left the
        // number free.
        rig.relay().push(
            relay_frame({phone.box(inner_request("a", std::string("after ") + c.name, 1), 1)}));
        // Each case adds three messages: the phone's first, the other phone's, and the phone's box
        // after the refused envelope.
        ASSERT_TRUE(rig.relay().wait_until([&] { return rig.messages().size() == before + 3; }))
            << c.name;
        EXPECT_EQ(rig.messages()[before]["requestId"], "first") << c.name;
        EXPECT_EQ(rig.messages()[before + 1]["requestId"], c.name);
        EXPECT_EQ(rig.messages()[before + 2]["requestId"], std::string("after ") + c.name);
    }
    EXPECT_EQ(rig.relay().connections(), 1u);
    EXPECT_EQ(rig.state().snapshot().status, "connected");
}

// A hello naming a paired phone's key, from someone without its private half, is answered but
// displaces nothing: the live session ends only when a box of the new one opens.
TEST(RelaySession, AHelloReplacesALiveSessionOnlyOnceItsFirstBoxOpens) {
    RelayRig rig;
    TestPhone phone("phone-1");
    // Has the same device id as the real phone but key pairs of its own.
    TestPhone impostor("phone-1");
    rig.connect({phone.record()});
    ASSERT_TRUE(rig.wait_connected());
    ASSERT_TRUE(rig.open_session(phone, "real"));
    rig.relay().push(relay_frame({impostor.hello("fake", phone.identity().public_text())}));
    // Two readies: one for the real session and one for this hello, which is answered because the
    // key it names is the paired one.
    ASSERT_TRUE(rig.wait_for_sent("secure.ready", 2));
    // It takes the ready with a private key that is not the phone's.
    ASSERT_TRUE(impostor.accept_ready(rig.sent("secure.ready").back(),
                                      rig.desktop_keys().public_text()));
    // Sealed with a key that the desktop does not arrive at, so it fails to open and the new
    // session never takes over.
    rig.relay().push(relay_frame({impostor.box(inner_request("a", "fake-0", 0), 0)}));
    ASSERT_TRUE(rig.wait_for_log("mobile_message_refused"));

    // Still sealed for session "real", which must be live to open it.
    rig.relay().push(relay_frame({phone.box(inner_request("a", "real-0", 0))}));
    ASSERT_TRUE(rig.relay().wait_until([&] { return rig.messages().size() == 1; }));
    EXPECT_EQ(rig.messages()[0]["requestId"], "real-0");
    const Json reply = {{"v", 1},
                        {"id", "back"},
                        {"type", "chat.list.result"},
                        {"ts", 2},
                        {"target", {{"role", "mobile"}, {"deviceId", "phone-1"}}},
                        {"payload", nullptr}};
    ASSERT_TRUE(rig.call("remote_relay_send", {{"message", reply}}).ok);
    ASSERT_TRUE(rig.wait_for_sent("secure.box"));
    // The desktop's sending side also stayed with the old session, or the phone could not open
    // this reply.
    EXPECT_TRUE(phone.open(rig.sent("secure.box").back()));

    // The phone's own new hello takes over with its first box; the old session is gone then.
    ASSERT_TRUE(rig.open_session(phone, "again"));
    // Until this box opens, "real" is still the live session, even though the ready for "again"
    // has already been sent.
    rig.relay().push(relay_frame({phone.box(inner_request("a", "again-0", 0))}));
    ASSERT_TRUE(rig.relay().wait_until([&] { return rig.messages().size() == 2; }));
    // Sessions are kept by device id, so the phone has one live entry and the new session has
    // replaced the old one in it. A missing entry would make at() throw and fail the test.
    EXPECT_EQ(rig.state().lock_inner()->sessions.at("phone-1").session_id, "again");
}

TEST(RelaySession, IgnoredAndRefusedMessagesAreLoggedAtABoundedRate) {
    auto timings = fast_relay_timings();
    // No part of the budget comes back during the test, so the starting burst is all that can be
    // logged.
    timings.frame_log_period = std::chrono::hours(1);
    RelayRig rig(timings);
    TestPhone phone("phone-1");
    rig.connect({phone.record()});
    ASSERT_TRUE(rig.wait_connected());
    ASSERT_TRUE(rig.open_session(phone, "s"));
    // 40 frames of 50 make 2000 unsealed envelopes, far more than the budget.
    for (int frame = 0; frame < 40; ++frame) {
        std::vector<Json> plain;
        for (int envelope = 0; envelope < 50; ++envelope) {
            plain.push_back(phone_envelope("phone-1", "chat.list", {{"n", envelope}}));
        }
        rig.relay().push(relay_frame(plain));
    }
    rig.relay().push(relay_frame({phone.box(inner_request("a", "after", 0))}));
    ASSERT_TRUE(rig.relay().wait_until([&] { return rig.messages().size() == 1; }));
    // Exactly the budget. The entries from opening the session, such as secure_ready_sent, were
    // taken from the same 20, so fewer than 20 are left for the ignored messages.
    EXPECT_EQ(budgeted_entries(rig), 20u);
    EXPECT_FALSE(rig.log_events("unencrypted_message_ignored").empty());
    rig.relay().push(relay_frame({phone.box_with_wrong_key(inner_request("a", "bad", 0))}));
    // The refusal is still counted although the budget has no room to log it, so the counter is
    // what to wait on here.
    ASSERT_TRUE(rig.relay().wait_until([&] { return rig.state().lock_inner()->refused_frames == 1; }));
    EXPECT_TRUE(rig.log_events("mobile_message_refused").empty());
    EXPECT_EQ(rig.relay().connections(), 1u);
}

TEST(RelaySession, FloodsOfEnvelopesAreLoggedWithinTheBudget) {
    struct Case {
        const char* name;
        // The index lets a case give each envelope an id of its own, so that the flood is not one
        // message repeated.
        std::function<Json(int index)> envelope;
    };
    // Declared outside the loop because the cases capture the phones by reference; each round then
    // opens a new session for `phone` on a new rig.
    TestPhone phone("phone-1");
    TestPhone impostor("phone-1");
    TestPhone stranger("phone-9");
    const Case cases[] = {
        {"pongs",
         [](int index) {
             return Json{{"v", 1},
                         {"id", "pong-" + std::to_string(index)},
                         {"type", "relay.pong"},
                         {"ts", 1},
                         {"payload", {{"t", 1}}}};
         }},
        {"relay errors",
         [](int index) {
             return Json{{"v", 1},
                         {"id", "error-" + std::to_string(index)},
                         {"type", "error"},
                         {"ts", 1},
                         {"payload", {{"message", "Slow down."}}}};
         }},
        {"boxes of an older session",
         [&](int) {
             // Number 5 would open a gap if it were taken for the current session. The other
             // session id has to be noticed first, or the gap timeout would end the session.
             Json box = phone.box(inner_request("a", "old", 0), 5);
             box["payload"]["sessionId"] = "older";
             return box;
         }},
        {"hellos of an unknown phone",
         [&](int index) { return stranger.hello("x-" + std::to_string(index)); }},
        {"hellos without a phone",
         [&](int index) {
             Json hello = stranger.hello("n-" + std::to_string(index));
             hello.erase("source");
             return hello;
         }},
        {"hellos with another key",
         [&](int index) { return impostor.hello("k-" + std::to_string(index)); }},
        {"hellos with the paired key",
         [&](int index) {
             // These hellos are accepted and answered, so here the entries for hellos received and
             // readies sent are what must stay inside the budget.
             return impostor.hello("p-" + std::to_string(index), phone.identity().public_text());
         }},
    };
    for (const auto& c : cases) {
        auto timings = fast_relay_timings();
        timings.frame_log_period = std::chrono::hours(1);
        RelayRig rig(timings);
        // The hellos of an unknown phone make the desktop fetch the list, and this answer keeps
        // phone-1 trusted when it does.
        rig.relay().answer_settings(200, Json{{"desktop",
                                               {{"deviceId", RelayRig::kDesktopId},
                                                {"name", "D"},
                                                {"online", true},
                                                {"enabled", true}}},
                                              {"mobileDevices", {phone.record()}}}
                                             .dump());
        rig.connect({phone.record()});
        ASSERT_TRUE(rig.wait_connected()) << c.name;
        ASSERT_TRUE(rig.open_session(phone, "s")) << c.name;
        for (int frame = 0; frame < 20; ++frame) {
            std::vector<Json> envelopes;
            for (int index = 0; index < 50; ++index) {
                // Runs from 0 to 999 without repeats: envelope 7 of frame 3 gets 157.
                envelopes.push_back(c.envelope(frame * 50 + index));
            }
            rig.relay().push(relay_frame(envelopes));
        }
        // Comes after the flood and takes number 0, so it arrives only if the flood neither ended
        // the session nor moved its numbering.
        rig.relay().push(relay_frame({phone.box(inner_request("a", "after", 0), 0)}));
        ASSERT_TRUE(rig.relay().wait_until([&] { return rig.messages().size() == 1; })) << c.name;
        // An upper limit and not an exact count, because the kinds of envelope need not log alike.
        EXPECT_LE(budgeted_entries(rig), fast_relay_timings().frame_log_burst) << c.name;
        EXPECT_EQ(rig.relay().connections(), 1) << c.name;
    }
}

TEST(RelaySession, RevokedPhonesAreRefusedFromTheirNextFrame) {
    RelayRig rig;
    TestPhone phone("phone-1");
    TestPhone other("phone-2");
    rig.connect({phone.record(), other.record()});
    ASSERT_TRUE(rig.wait_connected());
    ASSERT_TRUE(rig.open_session(phone, "s1"));
    ASSERT_TRUE(rig.open_session(other, "s2"));
    rig.relay().push(relay_frame({phone.box(inner_request("a", "r0", 0))}));
    ASSERT_TRUE(rig.relay().wait_until([&] { return rig.messages().size() == 1; }));

    // The interface hands over the new list while connected: the session goes at once.
    auto joined = rig.connect({phone.record("revoked"), other.record()});
    ASSERT_TRUE(joined.ok);
    EXPECT_EQ(joined.value["status"], "connected");
    ASSERT_EQ(rig.log_events("connect_joined_existing").size(), 1u);
    // Only phone-2's session is left by the time the entry is written.
    EXPECT_EQ(rig.log_events("connect_joined_existing")[0]["context"]["sessionCount"], 1);
    // Sealed for a session that worked a moment ago; now the phone gets an error and the interface
    // sees nothing.
    rig.relay().push(relay_frame({phone.box(inner_request("a", "r1", 1))}));
    ASSERT_TRUE(rig.wait_for_sent("error"));
    EXPECT_EQ(rig.messages().size(), 1u);

    // The other phone keeps its session; a message to everyone reaches it alone.
    rig.relay().push(relay_frame({other.box(inner_request("b", "o0", 0))}));
    ASSERT_TRUE(rig.relay().wait_until([&] { return rig.messages().size() == 2; }));
    // Without a target the message goes to each phone that has a session, sealed separately for
    // each.
    const Json broadcast = {
        {"v", 1}, {"id", "b"}, {"type", "app_update.snapshot"}, {"ts", 1}, {"payload", {{"x", 1}}}};
    ASSERT_EQ(rig.call("remote_relay_send", {{"message", broadcast}}).value, true);
    ASSERT_TRUE(rig.wait_for_sent("secure.box"));
    const auto boxes = rig.sent("secure.box");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]["target"]["deviceId"], "phone-2");
    EXPECT_TRUE(other.open(boxes[0]));

    // Its new hello is refused after the refresh: the service lists it revoked too.
    rig.relay().answer_settings(200,
                                Json{{"desktop",
                                      {{"deviceId", RelayRig::kDesktopId},
                                       {"name", "D"},
                                       {"online", true},
                                       {"enabled", true}}},
                                     {"mobileDevices", {phone.record("revoked"), other.record()}}}
                                    .dump());
    rig.relay().push(relay_frame({phone.hello("s3")}));
    ASSERT_TRUE(rig.wait_for_log("mobile_message_refused"));
    EXPECT_EQ(rig.log_events("mobile_message_refused")[0]["context"]["error"],
              "Mobile encryption key is not trusted.");
    // The two readies are from the sessions opened at the start; the refused hello added none.
    EXPECT_TRUE(rig.sent("secure.ready").size() == 2u);
    EXPECT_EQ(rig.messages().size(), 2u);
    EXPECT_EQ(rig.state().snapshot().status, "connected");
}

TEST(RelaySession, SendingWithoutSessionsOrSocket) {
    RelayRig rig;
    TestPhone phone("phone-1");
    const Json message = {{"v", 1},
                          {"id", "m"},
                          {"type", "chat.list.result"},
                          {"ts", 1},
                          {"requestId", "r"},
                          {"target", {{"role", "mobile"}, {"deviceId", "phone-1"}}},
                          {"payload", {}}};
    // Sending before any connect is not a failure of the command: it answers false and logs that
    // the message was skipped.
    auto offline = rig.call("remote_relay_send", {{"message", message}});
    ASSERT_TRUE(offline.ok);
    EXPECT_EQ(offline.value, false);
    EXPECT_EQ(rig.log_events("relay_send_skipped")[0]["context"]["status"], "idle");

    rig.connect({phone.record()});
    ASSERT_TRUE(rig.wait_connected());
    // True here means that something went out for the phone, namely the error that tells it to
    // start a session, and not that the message arrived.
    ASSERT_EQ(rig.call("remote_relay_send", {{"message", message}}).value, true);
    ASSERT_TRUE(rig.wait_for_sent("error"));
    const Json reply = rig.sent("error").back();
    EXPECT_EQ(reply["payload"]["code"], "secure_session_required");
    EXPECT_EQ(reply["requestId"], "r");
    EXPECT_EQ(reply["source"]["deviceId"], RelayRig::kDesktopId);

    // Without a target there is no phone to send an error to, and without sessions nobody to seal
    // for, so the answer is false even with the link up.
    Json broadcast = message;
    broadcast.erase("target");
    EXPECT_EQ(rig.call("remote_relay_send", {{"message", broadcast}}).value, false);
    // A message lacking its required fields fails the command itself, unlike the cases above,
    // which succeed with true or false. The answer's value is then the error text.
    auto invalid = rig.call("remote_relay_send", {{"message", {{"v", 1}}}});
    ASSERT_FALSE(invalid.ok);
    EXPECT_TRUE(invalid.value.get<std::string>().starts_with("Invalid desktop relay message: "));
}

} // namespace
} // namespace tarn::testing
