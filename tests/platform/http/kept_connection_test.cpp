/*
 * Checks that a client reuses its connection for successive requests to the same host and that two
 * clients don't share one. The server here runs an acceptor thread, which counts each connection
 * and gives it a worker thread that answers requests until the peer closes. The test thread reads
 * the count through an atomic while those threads run.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/http/client.hpp"

namespace tarn::platform::http {
namespace {

// A loopback server that keeps each connection open across requests, as real providers do, and
// counts the connections it accepted. Answers every GET with "ok".
class KeepAliveServer {
public:
    // The port is left at zero, so the kernel picks a free one and getsockname reads it back for
    // url(). The acceptor starts last, once the listener and port are set.
    KeepAliveServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size);
        ::listen(listener_, 16);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { accept_all(); });
    }

    // Shutting the listener down ends the accept loop, and joining it makes the two vectors safe
    // to walk. Shutting the connections down wakes workers blocked in recv. Descriptors are closed
    // after the joins, so a number can't be reused while a worker still holds it.
    ~KeepAliveServer() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        acceptor_.join();
        for (int connection : connections_) {
            ::shutdown(connection, SHUT_RDWR);
        }
        for (auto& worker : workers_) {
            worker.join();
        }
        for (int connection : connections_) {
            ::close(connection);
        }
    }

    std::string url() const { return fmt::format("http://127.0.0.1:{}/", port_); }
    int accepted() const { return accepted_; }

private:
    void accept_all() {
        while (true) {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                return;
            }
            ++accepted_;
            connections_.push_back(connection);
            workers_.emplace_back([connection] { serve(connection); });
        }
    }

    static void serve(int connection) {
        // Lives across requests: bytes received past one request's blank line stay here as the
        // start of the next.
        std::string data;
        char buffer[4096];
        while (true) {
            const auto end = data.find("\r\n\r\n");
            if (end == std::string::npos) {
                const auto count = ::recv(connection, buffer, sizeof buffer, 0);
                if (count <= 0) {
                    return;
                }
                data.append(buffer, static_cast<std::size_t>(count));
                continue;
            }
            data.erase(0, end + 4);
            // The Content-Length tells the client where the answer ends without a close, which is
            // what makes the connection reusable.
            const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
            // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
            // SIGPIPE that would end the test process.
            if (::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) {
                return;
            }
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<int> accepted_ = 0;
    std::thread acceptor_;
    // Touched only by the acceptor until it has been joined.
    std::vector<int> connections_;
    std::vector<std::thread> workers_;
};

Result<Response> get(Client& client, const std::string& url) {
    Request request;
    request.method = "GET";
    request.url = url;
    return client.send(request);
}

TEST(HttpKeptConnectionTest, OneClientSendsItsRequestsToAHostOverOneConnection) {
    KeepAliveServer server;
    Client client;
    for (int round = 0; round < 3; ++round) {
        auto response = get(client, server.url());
        ASSERT_TRUE(response) << response.error();
        EXPECT_EQ(response->body, "ok");
    }
    EXPECT_EQ(server.accepted(), 1);

    // The first client is still alive, so its connection remains available to reuse; a second
    // accept shows it wasn't shared.
    Client other;
    auto response = get(other, server.url());
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(server.accepted(), 2) << "each client keeps connections of its own";
}

} // namespace
} // namespace tarn::platform::http
