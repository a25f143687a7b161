/*
 * Runs the relay commands through a RelayRig against a fake relay that fails, stalls or floods on
 * cue, and checks what the desktop reports, logs and does next. The fault tests follow one path:
 * set up the fault, connect, wait for an offline status with the expected error text, then wait
 * for a scheduled retry or a second connection. The load tests push far more than the link can
 * take at once and require that it stays up. Status, log and socket change while the test thread
 * runs on, so tests wait for an effect before they assert on state.
 */
#include <string>

#include <gtest/gtest.h>

#include <algorithm>

#include "relay_rig.hpp"

namespace tarn::testing {
namespace {

using namespace std::chrono_literals;

TEST(RelayFaults, TokenEndpointFailures) {
    struct Case {
        int status;
        std::string body;
        std::string error;
    };
    // A string in the body's error field is shown as it is. A body that is not JSON, or whose
    // error is a number, falls back to the status line. With status 200 the body must yield a URL:
    // the object fails on reading, while the array is read and then refused for its plain ws
    // address.
    const Case cases[] = {
        {401, R"({"error":"Your session expired."})", "Your session expired."},
        {401, "nope", "Desktop relay token request failed with status 401 Unauthorized."},
        {503, R"({"error":5})",
         "Desktop relay token request failed with status 503 Service Unavailable."},
        {200, R"({"url":"x"})", "Desktop relay token response could not be read: "},
        {200, R"(["ws://192.168.1.5/relay"])", "This desktop relay connection is not secure."},
    };
    for (const auto& c : cases) {
        // A new rig for each case keeps the events and log entries of one case from satisfying the
        // waits of the next.
        RelayRig rig;
        rig.relay().answer_token(c.status, c.body);
        rig.connect({});
        ASSERT_TRUE(rig.wait_for_event([&](const Json& event) {
            // The string check comes first because get<std::string>() throws on a null error.
            // Comparing the start only lets a case leave out a tail it does not fix, such as the
            // reason after "could not be read: ".
            return event["status"] == "offline" && event["error"].is_string() &&
                   event["error"].get<std::string>().starts_with(c.error);
        })) << c.body;
        ASSERT_TRUE(rig.wait_for_log("reconnect_scheduled"));
        EXPECT_EQ(rig.state().snapshot().status, "offline");
    }
}

TEST(RelayFaults, RepeatedFailuresBackOffAndStartOverAfterAnOpen) {
    RelayRig rig;
    rig.relay().answer_token(500, "");
    rig.connect({});
    ASSERT_TRUE(rig.wait_for_log("reconnect_scheduled", 5));
    const auto scheduled = rig.log_events("reconnect_scheduled");
    // The delay doubles from the 50 ms reconnect_unit up to the 400 ms reconnect_cap: 50, 100,
    // 200, 400, and then 800 is cut to 400.
    const int delays[] = {50, 100, 200, 400, 400};
    for (int index = 0; index < 5; ++index) {
        EXPECT_EQ(scheduled[index]["context"]["delayMs"], delays[index]);
        EXPECT_EQ(scheduled[index]["context"]["attempt"], index + 1);
    }
    rig.relay().answer_token(200, Json{{"websocketUrl", rig.relay().websocket_url()}}.dump());
    ASSERT_TRUE(rig.wait_connected());
    // Log entries keep their order, so the one at index `before` is the first retry scheduled
    // after this point.
    const std::size_t before = rig.log_events("reconnect_scheduled").size();
    rig.relay().close_with(4000, "maintenance");
    ASSERT_TRUE(rig.wait_for_status("offline", "Desktop relay socket closed: maintenance"));
    ASSERT_TRUE(rig.wait_for_log("reconnect_scheduled", before + 1));
    // Back at the first step: had the open not reset the series, this would be 400.
    EXPECT_EQ(rig.log_events("reconnect_scheduled")[before]["context"]["delayMs"], 50);
}

TEST(RelayFaults, TheRelayEndingTheSocket) {
    struct Case {
        const char* name;
        std::function<void(FakeRelay&)> end;
        std::string error;
    };
    // The size cases lie on both sides of the check: 65537 bytes is 64 KiB plus one and is refused
    // unread, while 60000 brackets fit and reach the decoder, which must turn the deep nesting
    // into an error. The dropped cases give only the common start of the text, since the ending
    // depends on how the socket failed.
    const Case cases[] = {
        {"close without code", [](FakeRelay& relay) { relay.close_without_code(); },
         "Desktop relay socket closed."},
        // Stream ended, or reset when the desktop's ping was still unread.
        {"dropped", [](FakeRelay& relay) { relay.drop_connection(); }, "Desktop relay socket "},
        {"mid-frame", [](FakeRelay& relay) { relay.drop_mid_frame(); }, "Desktop relay socket"},
        {"50 MB frame", [](FakeRelay& relay) { relay.push(std::string(50 << 20, 'x')); },
         "Desktop relay message is too large."},
        {"65537 bytes", [](FakeRelay& relay) { relay.push(std::string(65537, ' ')); },
         "Desktop relay message is too large."},
        {"garbage", [](FakeRelay& relay) { relay.push("\xff\xfe", true); },
         "Desktop relay sent non-UTF8 data."},
        {"not a frame", [](FakeRelay& relay) { relay.push(R"({"v":1})"); },
         "Desktop relay batch decode failed: missing field `messages`"},
        {"deep", [](FakeRelay& relay) { relay.push(std::string(60000, '[')); },
         "Desktop relay batch decode failed: "},
    };
    for (const auto& c : cases) {
        RelayRig rig;
        TestPhone phone("phone-1");
        rig.connect({phone.record()});
        ASSERT_TRUE(rig.wait_connected()) << c.name;
        c.end(rig.relay());
        ASSERT_TRUE(rig.wait_for_event([&](const Json& event) {
            return event["status"] == "offline" && event["error"].is_string() &&
                   event["error"].get<std::string>().starts_with(c.error);
        })) << c.name
            << ": " << Json(rig.events()).dump();
        // It comes back.
        ASSERT_TRUE(rig.relay().wait_until([&] { return rig.relay().connections() >= 2; }))
            << c.name;
        // Nothing from a broken frame may have been handed to the interface.
        EXPECT_TRUE(rig.messages().empty()) << c.name;
    }
}

TEST(RelayFaults, SilenceAndTimeLimits) {
    {
        RelayRig rig;
        rig.relay().withhold_pongs(true);
        rig.connect({});
        ASSERT_TRUE(rig.wait_for_status("offline", "Desktop relay keepalive timed out."));
        // With a ping each 200 ms and a limit of 1500 ms about seven pings fit; asking for five
        // leaves room for a slow run.
        EXPECT_GE(rig.relay().received().size(), 5u);
    }
    {
        RelayRig rig;
        // The token request is never answered, so the 2 s token_limit has to end it. The next
        // block does the same to the handshake and open_limit.
        rig.relay().hold_token_requests(true);
        rig.connect({});
        ASSERT_TRUE(rig.wait_for_status("offline", "Desktop relay token request timed out."));
    }
    {
        RelayRig rig;
        rig.relay().hold_handshakes(true);
        rig.connect({});
        ASSERT_TRUE(rig.wait_for_event([](const Json& event) {
            return event["status"] == "offline" && event["error"].is_string() &&
                   event["error"].get<std::string>().starts_with("Desktop relay socket open");
        }));
    }
}

// A reply to phone-1's request.
Json reply(const std::string& request_id, Json payload) {
    // The target makes this a message for one phone, which needs an open session with phone-1 to
    // be sealed.
    return Json{{"v", 1},
                {"id", "reply-" + request_id},
                {"type", "chat.list.result"},
                {"ts", 2},
                {"requestId", request_id},
                {"target", {{"role", "mobile"}, {"deviceId", "phone-1"}}},
                {"payload", std::move(payload)}};
}

// The relay stops reading: the desktop's writes wait on a full TCP window. A write gives up at the
// keepalive limit, and what waits behind it is bounded; either way the connection ends with its
// queue, and a new one starts.
TEST(RelayFaults, ARelayThatStopsReadingIsLeft) {
    struct Case {
        const char* name;
        std::chrono::milliseconds keepalive_limit;
        std::size_t send_queue_bytes;
        std::string error;
    };
    // Each case puts the other limit out of reach. 10 MiB cannot fill a 1 GiB queue, so the 1500
    // ms write limit ends the first link; with 60 s to wait, the 4 MiB queue fills first in the
    // second.
    const Case cases[] = {
        {"stalled write", 1500ms, std::size_t{1} << 30, "Desktop relay write timed out."},
        {"full queue", 60s, std::size_t{4} << 20, "Desktop relay send queue is full."},
    };
    const std::string filler(32 * 1024, 'x');
    for (const auto& c : cases) {
        auto timings = fast_relay_timings();
        timings.keepalive_limit = c.keepalive_limit;
        timings.send_queue_bytes = c.send_queue_bytes;
        RelayRig rig(timings);
        TestPhone phone("phone-1");
        rig.connect({phone.record()});
        ASSERT_TRUE(rig.wait_connected()) << c.name;
        ASSERT_TRUE(rig.open_session(phone, "s")) << c.name;
        // Only now, because opening the session needs the relay to read the desktop's ready. The
        // answers of the sends below are dropped, as the link may end partway through them.
        rig.relay().stop_reading();
        // 10 MiB of replies to the phone.
        for (int index = 0; index < 320; ++index) {
            (void)rig.call("remote_relay_send",
                           {{"message", reply(std::to_string(index), {{"text", filler}})}});
        }
        ASSERT_TRUE(rig.wait_for_status("offline", c.error)) << c.name;
        ASSERT_TRUE(rig.relay().wait_until([&] {
            // Two connections show that the connected status belongs to the new socket and not to
            // the one just lost.
            return rig.relay().connections() >= 2 && rig.state().snapshot().status == "connected";
        })) << c.name;
        // Nothing queued for the old connection goes out on the new one, which has no session:
        // a reply sent now is refused as an error (so are the loop's last ones, on a slow run).
        auto after = rig.call("remote_relay_send", {{"message", reply("after", nullptr)}});
        // The answer is true although the reply itself is not delivered, because an error envelope
        // goes out in its place.
        ASSERT_EQ(after.value, true) << c.name;
        ASSERT_TRUE(rig.relay().wait_until([&] {
            return std::ranges::any_of(
                rig.sent("error"), [](const Json& error) { return error["requestId"] == "after"; });
        })) << c.name;
        // The relay stopped reading before the first reply was sent, so a box seen here would be
        // one carried over from the old queue.
        EXPECT_TRUE(rig.sent("secure.box").empty()) << c.name;
    }
}

// A shared file's chunks are queued all at once, faster than the relay takes them: they wait,
// and the link stays up.
TEST(RelayFaults, AFileQueuedFasterThanTheRelayReadsWaits) {
    auto timings = fast_relay_timings();
    // No pong can come while the relay is not reading, so the usual 1500 ms would end the link
    // before the queue is put to the test. The queue size stays at its default.
    timings.keepalive_limit = 60s;
    RelayRig rig(timings);
    TestPhone phone("phone-1");
    rig.connect({phone.record()});
    ASSERT_TRUE(rig.wait_connected());
    ASSERT_TRUE(rig.open_session(phone, "s"));
    rig.relay().stop_reading();
    // 40 MiB of chunks.
    const std::string chunk(32 * 1024, 'c');
    for (int index = 0; index < 1280; ++index) {
        const auto sent = rig.call("remote_relay_send",
                                   {{"message", reply(std::to_string(index), {{"data", chunk}})}});
        // A refused chunk would leave a hole in the file, so each of the 1280 sends has to be
        // accepted.
        ASSERT_EQ(sent.value, true) << index;
    }
    EXPECT_EQ(rig.state().snapshot().status, "connected");
    EXPECT_EQ(rig.relay().connections(), 1);
}

TEST(RelayFaults, AFloodOfFramesLeavesTheLinkWorking) {
    auto timings = fast_relay_timings();
    // Pongs queue behind the flood.
    timings.keepalive_limit = 60s;
    RelayRig rig(timings);
    TestPhone phone("phone-1");
    rig.connect({phone.record()});
    ASSERT_TRUE(rig.wait_connected());
    // Under AddressSanitizer each frame costs about ten times as much: a tenth of the flood
    // still fills the queues while staying inside the test's time limit.
#if defined(__SANITIZE_ADDRESS__)
    constexpr int kFrames = 10000;
#else
    constexpr int kFrames = 100000;
#endif
    for (int index = 0; index < kFrames; ++index) {
        // An empty batch is valid: it costs a decode and hands nothing on.
        rig.relay().push(R"({"v":1,"messages":[]})");
    }
    // The hello waits behind the whole flood, hence 100 s in place of the default 10 s.
    ASSERT_TRUE(rig.open_session(phone, "s", 100s));
    rig.relay().push(relay_frame(
        {phone.box(Json{{"v", 1}, {"id", "i"}, {"type", "a"}, {"ts", 1}, {"payload", nullptr}})}));
    ASSERT_TRUE(rig.relay().wait_until([&] { return rig.messages().size() == 1; }, 60s));
    EXPECT_EQ(rig.relay().connections(), 1);
}

TEST(RelayFaults, AStormOfConnectsLeavesOneLiveConnection) {
    RelayRig rig;
    for (int index = 0; index < 20; ++index) {
        // Forced, so that each connect replaces the one before it and does not join it.
        ASSERT_TRUE(rig.connect({}, true).ok);
    }
    ASSERT_TRUE(rig.wait_for_status("connected"));
    ASSERT_TRUE(rig.relay().wait_until([&] { return rig.relay().open_connections() == 1; }));
    // Longer than the 400 ms reconnect cap, so a replaced task that still meant to retry would
    // show up by now.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(rig.state().snapshot().status, "connected");
    EXPECT_EQ(rig.relay().open_connections(), 1);
    // Superseded tasks record nothing: no failure, and the last word is the live one's.
    EXPECT_TRUE(rig.log_events("socket_closed").empty());
    EXPECT_EQ(rig.events().back()["status"], "connected");
}

TEST(RelayFaults, QuittingWhileConnected) {
    // Held by pointer so that the test picks the moment of destruction, with the socket and a
    // session open.
    auto rig = std::make_unique<RelayRig>();
    TestPhone phone("phone-1");
    rig->connect({phone.record()});
    ASSERT_TRUE(rig->wait_connected());
    ASSERT_TRUE(rig->open_session(phone, "s"));
    // There is nothing to assert: the test passes when the teardown returns without a crash or a
    // hang.
    rig.reset();
}

} // namespace
} // namespace tarn::testing
