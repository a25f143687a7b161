#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/runtime/runtime.hpp"
#include "raw_peer.hpp"
#include "remote/direct/client.hpp"
#include "remote/direct/ended_log.hpp"
#include "remote/direct/host.hpp"
#include "support/channels_harness.hpp"
#include "support/eventually.hpp"
#include "support/mute_host.hpp"

namespace tarn::remote::direct {
namespace {

using namespace std::chrono_literals;
using testing::EventRecorder;

constexpr auto kWait = 10s;

Json connection_event(std::uint64_t id) {
    return {{"connectionId", id}};
}
Json message_event(std::uint64_t id, const std::string& data) {
    return {{"connectionId", id}, {"data", data}};
}

// Records the events; the window takes each at once.
EventSink taken_at_once(EventRecorder& recorder) {
    return [sink = recorder.sink()](std::string_view event, const Json& payload,
                                    std::function<void()> taken) {
        sink(event, payload);
        taken();
    };
}

class DirectLink : public ::testing::Test {
protected:
    // The links' threads end before the recorders they report to.
    ~DirectLink() override {
        stop_host(state_);
        runtime_.shutdown();
    }

    std::uint16_t start() {
        auto port = start_host(state_, runtime_.executor(), taken_at_once(host_events_), 0);
        EXPECT_TRUE(port) << port.error();
        return port.value_or(0);
    }
    Result<std::uint64_t> connect(const std::string& url) {
        return runtime_.block_on(
            connect_client(state_, runtime_.executor(), taken_at_once(client_events_), url));
    }
    std::string link_url(std::uint16_t port) const {
        return "ws://127.0.0.1:" + std::to_string(port) + "/vesk-tarn-remote";
    }
    bool host_got(const std::string& event, const Json& payload) {
        return host_events_.wait_for(
            event, [&](const Json& p) { return p == payload; }, kWait);
    }
    bool client_got(const std::string& event, const Json& payload) {
        return client_events_.wait_for(
            event, [&](const Json& p) { return p == payload; }, kWait);
    }
    // A peer from `source` whose upgrade is done and reported. The host numbers a connection
    // after its upgrade answer has gone out: waiting for each to be reported keeps the numbers in
    // the order the peers came, so the last one's id is `upgrades_`.
    std::unique_ptr<RawPeer> upgraded(std::uint16_t port, const char* source) {
        auto peer = std::make_unique<RawPeer>(port, source);
        EXPECT_TRUE(peer->send(RawPeer::handshake())) << source;
        EXPECT_NE(peer->read_head().find("101 Switching Protocols"), std::string::npos) << source;
        EXPECT_TRUE(host_events_.wait_for("vesk-tarn-remote-host:connected", ++upgrades_, kWait));
        return peer;
    }

    platform::runtime::Runtime runtime_{4, 1};
    RemoteDirectState state_;
    EventRecorder host_events_;
    EventRecorder client_events_;
    std::size_t upgrades_ = 0;
};

TEST_F(DirectLink, HostStartsOnceReportsItsPortAndStops) {
    EXPECT_EQ(host_status(state_), std::nullopt);
    const std::uint16_t port = start();
    ASSERT_NE(port, 0);
    EXPECT_EQ(host_status(state_), port);
    // A second start binds nothing, whatever port it names.
    EXPECT_EQ(start_host(state_, runtime_.executor(), taken_at_once(host_events_), 1).value_or(0), port);
    stop_host(state_);
    EXPECT_EQ(host_status(state_), std::nullopt);
    stop_host(state_);
    EXPECT_TRUE(testing::eventually([&] { return !RawPeer(port).connected(); }));
}

TEST_F(DirectLink, HostListensOnlyOnTheChosenAddress) {
    const std::uint16_t port = start();
    ASSERT_NE(port, 0);
    EXPECT_TRUE(RawPeer(port, "127.0.0.2", "127.0.0.2").connected());
    stop_host(state_);
    ASSERT_TRUE(testing::eventually([&] { return !RawPeer(port).connected(); }));
    const auto again = start_host(state_, runtime_.executor(), taken_at_once(host_events_), port,
                                  "127.0.0.1");
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, port);
    EXPECT_TRUE(RawPeer(port, "127.0.0.1", "127.0.0.1").connected());
    EXPECT_FALSE(RawPeer(port, "127.0.0.2", "127.0.0.2").connected());
    stop_host(state_);
    EXPECT_TRUE(testing::eventually([&] { return !RawPeer(port).connected(); }));
}

TEST_F(DirectLink, AnAddressThatIsNotThisComputersGivesAClearError) {
    const struct {
        std::string address;
        std::string error;
    } cases[] = {
        {"all", "Could not listen on all: not an IPv4 address"},
        {"127.0.0.1; rm -rf /", "Could not listen on 127.0.0.1; rm -rf /: not an IPv4 address"},
        {"::1", "Could not listen on ::1: not an IPv4 address"},
        {"192.0.2.1", "Could not listen on 192.0.2.1: Cannot assign requested address"},
    };
    for (const auto& item : cases) {
        const auto started = start_host(state_, runtime_.executor(),
                                        taken_at_once(host_events_), 0, item.address);
        ASSERT_FALSE(started) << item.address;
        EXPECT_EQ(started.error(), item.error);
        EXPECT_EQ(host_status(state_), std::nullopt);
    }
}

TEST_F(DirectLink, ATakenPortGivesAClearError) {
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
    const std::uint16_t port = ntohs(address.sin_port);

    const auto started = start_host(state_, runtime_.executor(), taken_at_once(host_events_), port);
    ::close(holder);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(),
              "Could not listen on port " + std::to_string(port) + ": Address already in use");
    EXPECT_EQ(host_status(state_), std::nullopt);
}

TEST_F(DirectLink, FramesPassBothWaysUntilClosed) {
    const std::uint16_t port = start();
    const auto id = connect(link_url(port));
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(*id, 1u);
    ASSERT_TRUE(host_got("vesk-tarn-remote-host:connected", connection_event(1)));

    ASSERT_TRUE(state_.client_connections->send(*id, "hello host"));
    ASSERT_TRUE(state_.client_connections->send(*id, ""));
    EXPECT_TRUE(host_got("vesk-tarn-remote-host:message", message_event(1, "hello host")));
    EXPECT_TRUE(host_got("vesk-tarn-remote-host:message", message_event(1, "")));
    ASSERT_TRUE(state_.host_connections->send(1, "hello client"));
    EXPECT_TRUE(client_got("vesk-tarn-remote-client:message", message_event(*id, "hello client")));

    // Text queued before the close is written before the Close frame.
    ASSERT_TRUE(state_.host_connections->send(1, "last words"));
    state_.host_connections->close(1);
    state_.host_connections->close(1);
    EXPECT_TRUE(client_got("vesk-tarn-remote-client:message", message_event(*id, "last words")));
    EXPECT_TRUE(client_got("vesk-tarn-remote-client:closed", connection_event(*id)));
    EXPECT_TRUE(host_got("vesk-tarn-remote-host:closed", connection_event(1)));
    EXPECT_EQ(state_.host_connections->send(1, "x").error(), "This connection is no longer open.");
    EXPECT_EQ(state_.client_connections->send(*id, "x").error(),
              "This connection is no longer open.");
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(host_events_.payloads("vesk-tarn-remote-host:closed").size(), 1u);
    EXPECT_EQ(client_events_.payloads("vesk-tarn-remote-client:closed").size(), 1u);

    // The next client connection takes the next id; refused attempts take none.
    EXPECT_FALSE(connect("ws://127.0.0.1:" + std::to_string(port) + "/elsewhere"));
    const auto next = connect(link_url(port));
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(*next, 2u);
    EXPECT_TRUE(host_got("vesk-tarn-remote-host:connected", connection_event(2)));
}

TEST_F(DirectLink, MessagesAreBoundedInSize) {
    const std::uint16_t port = start();
    const auto id = connect(link_url(port));
    ASSERT_TRUE(id) << id.error();
    const std::string largest(kMaxMessageBytes, 'a');
    ASSERT_TRUE(state_.client_connections->send(*id, largest));
    EXPECT_TRUE(host_got("vesk-tarn-remote-host:message", message_event(1, largest)));
    ASSERT_TRUE(state_.client_connections->send(*id, largest + "b"));
    EXPECT_TRUE(host_got("vesk-tarn-remote-host:closed", connection_event(1)));
    EXPECT_EQ(host_events_.payloads("vesk-tarn-remote-host:message").size(), 1u);
    EXPECT_TRUE(client_got("vesk-tarn-remote-client:closed", connection_event(*id)));
}

TEST_F(DirectLink, APeerClaimingAHugeFrameIsDroppedAtOnce) {
    const std::uint16_t port = start();
    RawPeer peer(port);
    ASSERT_TRUE(peer.send(RawPeer::handshake()));
    EXPECT_NE(peer.read_head().find("101 Switching Protocols"), std::string::npos);
    ASSERT_TRUE(host_got("vesk-tarn-remote-host:connected", connection_event(1)));
    // 50 MB announced, a little sent: the host reads no further.
    peer.send(RawPeer::frame_head(0x1, 50u * 1024 * 1024) + std::string(4096, 'x'));
    EXPECT_TRUE(peer.closed_by_host());
    EXPECT_TRUE(host_got("vesk-tarn-remote-host:closed", connection_event(1)));
    EXPECT_TRUE(host_events_.payloads("vesk-tarn-remote-host:message").empty());
}

TEST_F(DirectLink, GarbageIsDroppedBeforeAndAfterTheUpgrade) {
    const std::uint16_t port = start();
    RawPeer noise(port);
    noise.send(std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03 not http at all\r\n\r\n"));
    EXPECT_TRUE(noise.closed_by_host());

    RawPeer upgraded(port);
    ASSERT_TRUE(upgraded.send(RawPeer::handshake()));
    upgraded.read_head();
    ASSERT_TRUE(host_got("vesk-tarn-remote-host:connected", connection_event(1)));
    // An unmasked frame with a reserved opcode, then text that is not UTF-8.
    upgraded.send(std::string("\x8b\x03"
                              "abc",
                              5));
    EXPECT_TRUE(upgraded.closed_by_host());
    // Reported at the latest when the silence timer finds the peer still holding its end.
    EXPECT_TRUE(host_events_.wait_for("vesk-tarn-remote-host:closed", 1, 15s));

    {
        RawPeer invalid_text(port);
        invalid_text.send(RawPeer::handshake());
        invalid_text.read_head();
        invalid_text.send(RawPeer::frame_head(0x1, 2) + "\xc3\x28");
        EXPECT_TRUE(invalid_text.closed_by_host());
    }
    EXPECT_TRUE(host_got("vesk-tarn-remote-host:closed", connection_event(2)));
    EXPECT_TRUE(host_events_.payloads("vesk-tarn-remote-host:message").empty());
}

TEST_F(DirectLink, HandshakesThatAreNotForTheLinkAreRefused) {
    const std::uint16_t port = start();
    struct Refusal {
        std::string request;
        std::string status;
        std::string body;
    };
    const std::vector<Refusal> refusals{
        {RawPeer::handshake("/vesk-tarn-remote", "Origin: https://example.test\r\n"), "403", ""},
        {RawPeer::handshake("/vesk-tarn-remote", "Origin:\r\n"), "403", ""},
        {"GET /vesk-tarn-remote HTTP/1.1\r\nHost: x\r\n\r\n", "400",
         "Connection header did not include 'upgrade'"},
        {RawPeer::handshake("/other"), "404", ""},
        {"POST /vesk-tarn-remote HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", "405", ""},
    };
    for (const auto& refusal : refusals) {
        RawPeer peer(port);
        ASSERT_TRUE(peer.send(refusal.request));
        const std::string answer = peer.read_until_closed();
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + refusal.status)) << answer;
        EXPECT_TRUE(answer.ends_with("\r\n\r\n" + refusal.body)) << answer;
    }
    EXPECT_TRUE(host_events_.events().empty());
    const auto id = connect(link_url(port));
    ASSERT_TRUE(id) << id.error();
    EXPECT_TRUE(host_got("vesk-tarn-remote-host:connected", connection_event(1)));
}

TEST_F(DirectLink, AFloodOfConnectionsDoesNotBlockAConnectedPeer) {
    const std::uint16_t port = start();
    const auto id = connect(link_url(port));
    ASSERT_TRUE(id) << id.error();
    ASSERT_TRUE(host_got("vesk-tarn-remote-host:connected", connection_event(1)));

    std::vector<std::unique_ptr<RawPeer>> flood;
    for (int i = 0; i < 1000; ++i) {
        flood.push_back(std::make_unique<RawPeer>(port));
        // Half of them begin a request and never finish it.
        if (i % 2 == 0) {
            flood.back()->send("GET /vesk-tarn-remote HTTP/1.1\r\nHost: x\r\n");
        }
    }
    ASSERT_TRUE(state_.client_connections->send(*id, "still here"));
    EXPECT_TRUE(host_got("vesk-tarn-remote-host:message", message_event(1, "still here")));
    ASSERT_TRUE(state_.host_connections->send(1, "and answered"));
    EXPECT_TRUE(client_got("vesk-tarn-remote-client:message", message_event(*id, "and answered")));
    // A newcomer gets in while the crowd waits.
    const auto newcomer = connect(link_url(port));
    ASSERT_TRUE(newcomer) << newcomer.error();
    EXPECT_TRUE(host_got("vesk-tarn-remote-host:connected", connection_event(2)));
}

TEST_F(DirectLink, ConnectionEndsReachTheLogWithinItsBudget) {
    const std::uint16_t port = start();
    const auto began = std::chrono::steady_clock::now();
    ::testing::internal::CaptureStderr();
    for (int peer = 0; peer < 200; ++peer) {
        upgraded(port, "127.0.0.1").reset();
        ASSERT_TRUE(host_got("vesk-tarn-remote-host:closed", connection_event(upgrades_)));
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    const auto periods = static_cast<std::size_t>(1 + (std::chrono::steady_clock::now() - began) /
                                                          EndedLog::kPeriod);
    std::size_t ends = 0;
    for (auto at = log.find("[remote-direct] connection "); at != std::string::npos;
         at = log.find("[remote-direct] connection ", at + 1)) {
        ++ends;
    }
    EXPECT_GE(ends, 1u);
    EXPECT_LE(ends, EndedLog::kLines * periods) << log;
}

TEST_F(DirectLink, ConnectionsOfLinkedClientsBeyondTheCapsAreRefused) {
    const std::uint16_t port = start();
    // Every connection carries a linked client, so none gives way to a newcomer.
    const auto linked = [&](const char* source) {
        auto peer = upgraded(port, source);
        state_.host_connections->trust(upgrades_);
        return peer;
    };
    std::vector<std::unique_ptr<RawPeer>> open;
    for (int i = 0; i < 4; ++i) {
        open.push_back(linked("127.0.0.1"));
    }
    const auto refused = [&](const char* source) {
        RawPeer peer(port, source);
        EXPECT_TRUE(peer.send(RawPeer::handshake()));
        const std::string answer = peer.read_until_closed();
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 503")) << source << ": " << answer;
        EXPECT_TRUE(answer.ends_with("\r\n\r\nToo many connections")) << answer;
    };
    // A fifth from the same address is turned away, not one from another address.
    refused("127.0.0.1");

    for (const char* source : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
        for (int i = 0; i < 4; ++i) {
            open.push_back(linked(source));
        }
    }
    ASSERT_TRUE(host_events_.wait_for("vesk-tarn-remote-host:connected", 16, kWait));
    refused("127.0.0.5");

    // A connection that ends gives its place back.
    open.front().reset();
    ASSERT_TRUE(host_got("vesk-tarn-remote-host:closed", connection_event(1)));
    RawPeer fifth(port, "127.0.0.1");
    ASSERT_TRUE(fifth.send(RawPeer::handshake()));
    EXPECT_NE(fifth.read_head().find("101 Switching Protocols"), std::string::npos);
    EXPECT_TRUE(host_events_.wait_for("vesk-tarn-remote-host:connected", 17, kWait));
}

TEST_F(DirectLink, AStrangerGivesItsPlaceToANewcomer) {
    const std::uint16_t port = start();
    std::vector<std::unique_ptr<RawPeer>> open;
    for (int i = 0; i < 4; ++i) {
        open.push_back(upgraded(port, "127.0.0.1"));
    }
    state_.host_connections->trust(1);
    // The address is full: its oldest stranger gives way, not the linked client before it.
    open.push_back(upgraded(port, "127.0.0.1"));
    ASSERT_TRUE(host_got("vesk-tarn-remote-host:closed", connection_event(2)));
    EXPECT_TRUE(open[1]->closed_by_host());

    // The host is full: the oldest stranger of any address gives way.
    for (const char* source : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
        for (int i = 0; i < 4; ++i) {
            open.push_back(upgraded(port, source));
        }
    }
    open.push_back(upgraded(port, "127.0.0.5"));
    EXPECT_TRUE(host_got("vesk-tarn-remote-host:closed", connection_event(3)));
    EXPECT_TRUE(open[2]->closed_by_host());
    EXPECT_EQ(host_events_.payloads("vesk-tarn-remote-host:closed").size(), 2u);
    EXPECT_TRUE(state_.host_connections->send(1, "still linked"));
}

TEST_F(DirectLink, AStrangerThatDoesNotReadIsCutOffButALinkedClientIsNot) {
    const std::uint16_t port = start();
    const std::string text(16 * 1024, 't');
    // Far more than the sockets' buffers take from a peer that reads nothing.
    constexpr std::size_t kTexts = 2048;
    for (const bool linked : {false, true}) {
        const auto peer = upgraded(port, "127.0.0.1");
        const std::uint64_t id = upgrades_;
        if (linked) {
            state_.host_connections->trust(id);
        }
        std::size_t queued = 0;
        Status sent;
        while (queued < kTexts && (sent = state_.host_connections->send(id, text))) {
            ++queued;
        }
        if (linked) {
            EXPECT_EQ(queued, kTexts);
            continue;
        }
        EXPECT_LT(queued, kTexts / 2);
        ASSERT_FALSE(sent);
        EXPECT_EQ(sent.error(), "This connection is no longer open.");
        EXPECT_TRUE(peer->closed_by_host());
        EXPECT_TRUE(host_got("vesk-tarn-remote-host:closed", connection_event(id)));
    }
}

TEST_F(DirectLink, APeerIsReadNoFasterThanTheWindowTakesItsMessages) {
    // A window that takes events only when the test lets it; shared with the links, which may
    // report after the test's end.
    struct Window {
        std::mutex mutex;
        std::vector<std::function<void()>> untaken;
        EventRecorder reported;

        void take_all() {
            std::vector<std::function<void()>> taking;
            {
                std::lock_guard lock(mutex);
                taking.swap(untaken);
            }
            for (auto& taken : taking) {
                taken();
            }
        }
    };
    const auto window = std::make_shared<Window>();
    auto sink = [window, record = window->reported.sink()](
                    std::string_view event, const Json& payload, std::function<void()> taken) {
        record(event, payload);
        std::lock_guard lock(window->mutex);
        window->untaken.push_back(std::move(taken));
    };
    const auto port = start_host(state_, runtime_.executor(), sink, 0);
    ASSERT_TRUE(port) << port.error();
    RawPeer peer(*port);
    ASSERT_TRUE(peer.send(RawPeer::handshake()));
    peer.read_head();
    const std::string message(100 * 1024, 'm');
    constexpr std::size_t kMessages = 40;
    std::thread sender([&] {
        for (std::size_t i = 0; i < kMessages; ++i) {
            peer.send(RawPeer::frame_head(0x1, message.size()) + message);
        }
    });
    const auto reported = [&] {
        return window->reported.payloads("vesk-tarn-remote-host:message").size();
    };
    EXPECT_TRUE(window->reported.wait_for("vesk-tarn-remote-host:message", 3, kWait));
    // The window takes nothing: the host reads no further.
    EXPECT_FALSE(window->reported.wait_for("vesk-tarn-remote-host:message", 4, 1s));
    EXPECT_TRUE(testing::eventually([&] {
        window->take_all();
        return reported() == kMessages;
    }));
    sender.join();
    EXPECT_EQ(reported(), kMessages);
    window->take_all();
}

TEST_F(DirectLink, ClientFailuresNameTheirCause) {
    const std::uint16_t port = start();
    const int refusing = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(refusing, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(refusing, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string closed_port = std::to_string(ntohs(address.sin_port));
    const testing::MuteHost mute(30s);

    const std::vector<std::pair<std::string, std::string>> cases{
        {"http://127.0.0.1:" + std::to_string(port) + "/vesk-tarn-remote",
         "The computer could not be reached: URL error: URL scheme not supported"},
        {"not a url", "The computer could not be reached: HTTP format error: invalid URL"},
        {"ws://127.0.0.1:" + closed_port + "/vesk-tarn-remote",
         "The computer could not be reached: IO error: Connection refused"},
        {"ws://127.0.0.1:" + std::to_string(port) + "/nowhere",
         "The computer could not be reached: HTTP error: 404 Not Found"},
        {"ws://127.0.0.1:" + std::to_string(mute.port()) + "/vesk-tarn-remote",
         "The computer could not be reached: Timeout: no answer within 10 seconds"},
    };
    for (const auto& [url, message] : cases) {
        const auto id = connect(url);
        ASSERT_FALSE(id) << url;
        EXPECT_EQ(id.error(), message);
    }
    ::close(refusing);
    EXPECT_EQ(state_.client_ids.load(), 0u);
}

} // namespace
} // namespace tarn::remote::direct
