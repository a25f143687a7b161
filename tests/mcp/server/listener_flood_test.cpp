#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include "mcp/mcp_fixture.hpp"

namespace tarn::mcp::server {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// What a hostile client sends after connecting, and then again and again until it is dropped.
struct Trickle {
    std::string opening;
    std::string drip;
    std::chrono::milliseconds every;
};

// Clients that trickle their requests in on a thread of their own, whatever the server answers,
// and reconnect whenever it has closed the connection, until they are stopped.
class HostileClients {
public:
    explicit HostileClients(int port)
        : server_(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)) {}
    ~HostileClients() { stop(); }

    void add(int count, const Trickle& trickle) {
        for (int i = 0; i < count; ++i) {
            asio::co_spawn(io_, client(trickle), asio::detached);
        }
    }
    void start() {
        thread_ = std::thread([this] { io_.run(); });
    }
    void stop() {
        stopped_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    int connections() const { return connections_; }

private:
    asio::awaitable<void> client(Trickle trickle) {
        asio::steady_timer pause(io_);
        while (!stopped_) {
            asio::ip::tcp::socket socket(io_);
            auto [refused] =
                co_await socket.async_connect(server_, asio::as_tuple(asio::use_awaitable));
            if (refused) {
                pause.expires_after(10ms);
                co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
                continue;
            }
            ++connections_;
            auto [failed, sent] = co_await asio::async_write(socket, asio::buffer(trickle.opening),
                                                             asio::as_tuple(asio::use_awaitable));
            // Whatever the server answers, the client goes on until it can send no more.
            while (!failed && !stopped_) {
                pause.expires_after(trickle.every);
                co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
                std::tie(failed, sent) = co_await asio::async_write(
                    socket, asio::buffer(trickle.drip), asio::as_tuple(asio::use_awaitable));
            }
        }
    }

    asio::io_context io_;
    asio::ip::tcp::endpoint server_;
    std::thread thread_;
    std::atomic<bool> stopped_{false};
    std::atomic<int> connections_{0};
};

// Room for both ends of every connection of the flood in this one process.
void allow_many_descriptors() {
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, std::min<rlim_t>(limit.rlim_max, 8192));
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    ASSERT_GE(limit.rlim_cur, 4096u);
}

using McpListenerFlood = mcp::testing::McpServerTest;

TEST_F(McpListenerFlood, SlowAndLingeringClientsNeitherCrashTheServerNorStarveTheTokenHolder) {
    allow_many_descriptors();
    HostileClients flood(port());
    // A head one byte a second, never finished.
    flood.add(250, {"POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ", "x", 1s});
    // Token-less posts announcing a body far beyond the limit, then trickling it.
    flood.add(600, {"POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                    "Content-Length: 100000000\r\n\r\n{",
                    std::string(64, ' '), 10ms});
    // Token-less posts of a small body that never comes whole.
    flood.add(100, {"POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                    "Content-Length: 1000\r\n\r\n{",
                    " ", 1s});
    flood.start();

    // Long enough for the heads to time out, the refused clients to linger and all to come back.
    const auto until = std::chrono::steady_clock::now() + 12s;
    int calls = 0;
    std::vector<std::string> failures;
    while (std::chrono::steady_clock::now() < until) {
        ++calls;
        try {
            const auto answer = rpc("tools/list");
            if (answer.status != 200) {
                failures.push_back(fmt::format("HTTP {}: {}", answer.status, answer.body));
            }
        } catch (const std::exception& error) {
            failures.push_back(error.what());
        }
        std::this_thread::sleep_for(50ms);
    }
    flood.stop();
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << calls
                                  << " calls failed, the first: " << failures.front();
    // The flood was dropped and came back.
    EXPECT_GT(flood.connections(), 950);
    EXPECT_EQ(rpc("tools/list").status, 200);
}

} // namespace
} // namespace tarn::mcp::server
