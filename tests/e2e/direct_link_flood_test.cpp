// A stranger floods the direct-link host with the largest text frames from as many connections as
// it can open: the program's memory stays near where it was, each newcomer beyond the host's caps
// takes the place of the oldest stranger, and the window goes on answering meanwhile.
#include <atomic>
#include <fstream>
#include <iostream>
#include <list>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "app_test.hpp"
#include "remote/direct/link_socket.hpp"

namespace tarn::e2e {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

// Resident memory of a process, in bytes.
std::size_t resident_bytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            std::size_t kib = 0;
            status >> kib;
            return kib * 1024;
        }
        status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return 0;
}

// Connects from several loopback addresses, several times each, and writes frames of the largest
// size the host takes on every connection it gets, as fast as each one drains.
class Flooder {
public:
    Flooder(std::uint16_t port, int addresses, int per_address) {
        for (int a = 1; a <= addresses; ++a) {
            for (int i = 0; i < per_address; ++i) {
                open(port, "127.0.0." + std::to_string(a));
            }
        }
        for (auto& socket : sockets_) {
            write_next(socket);
        }
        thread_ = std::thread([this] { io_.run(); });
    }
    ~Flooder() {
        io_.stop();
        thread_.join();
    }

    std::size_t upgraded() const { return sockets_.size(); }
    int refused() const { return refused_; }
    // Connections the host closed while they were writing.
    int cut_off() const { return cut_off_; }

private:
    using Socket = beast::websocket::stream<tcp::socket>;

    void open(std::uint16_t port, const std::string& source) {
        auto& socket = sockets_.emplace_back(io_);
        beast::error_code error;
        auto& tcp_socket = socket.next_layer();
        tcp_socket.open(tcp::v4(), error);
        tcp_socket.bind({asio::ip::make_address(source), 0}, error);
        tcp_socket.connect({asio::ip::make_address("127.0.0.1"), port}, error);
        if (!error) {
            socket.handshake("127.0.0.1", "/vesk-tarn-remote", error);
        }
        if (error) {
            ++refused_;
            sockets_.pop_back();
            return;
        }
        socket.text(true);
    }

    void write_next(Socket& socket) {
        socket.async_write(asio::buffer(frame_), [this, &socket](beast::error_code error, std::size_t) {
            if (!error) {
                write_next(socket);
            } else {
                ++cut_off_;
            }
        });
    }

    asio::io_context io_;
    std::list<Socket> sockets_;
    int refused_ = 0;
    std::atomic<int> cut_off_ = 0;
    const std::string frame_ = std::string(remote::direct::kMaxMessageBytes, 'f');
    std::thread thread_;
};

class DirectLinkFlood : public AppTest {};

TEST_F(DirectLinkFlood, StaysBoundedKeepsNoMoreThanTheCapsAndTheWindowAnswers) {
    const auto started = invoke("remote_direct_host_start", {{"port", 0}});
    ASSERT_TRUE(started.ok && started.value.is_number()) << started.value;
    const auto port = started.value.get<std::uint16_t>();
    const pid_t app = session().app_pid();
    // The program settles after its start first: its memory grows for a few seconds by itself.
    std::size_t before = resident_bytes(app);
    for (int second = 0; second < 30; ++second) {
        std::this_thread::sleep_for(1s);
        const std::size_t now = resident_bytes(app);
        const bool settled = now < before + 2 * 1024 * 1024;
        before = std::max(before, now);
        if (settled) {
            break;
        }
    }

    std::size_t highest = before;
    auto slowest = std::chrono::milliseconds(0);
    {
        // Six addresses, twelve tries each: every try gets in, and four per address and 16 in
        // all stay.
        Flooder flood(port, 6, 12);
        EXPECT_EQ(flood.upgraded(), 72u);
        EXPECT_EQ(flood.refused(), 0);
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until) {
            const auto asked = std::chrono::steady_clock::now();
            EXPECT_EQ(invoke("remote_direct_host_status"), resolved(port));
            slowest = std::max(slowest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - asked));
            highest = std::max(highest, resident_bytes(app));
            std::this_thread::sleep_for(200ms);
        }
        EXPECT_EQ(flood.cut_off(), 56);
    }
    const std::size_t growth = highest > before ? highest - before : 0;
    std::cout << "[ figures ] resident memory " << before / (1024 * 1024) << " MB at start, at most "
              << growth / (1024 * 1024) << " MB more during a 10 s flood; slowest window answer "
              << slowest.count() << " ms\n";
    EXPECT_LE(growth, 50u * 1024 * 1024);
    EXPECT_EQ(invoke("remote_direct_host_stop"), resolved(nullptr));
}

} // namespace
} // namespace tarn::e2e
