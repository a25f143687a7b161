#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/http/client.hpp"

namespace tarn::platform::http {
namespace {

// A loopback HTTP/1.1 server that records each request and answers it with a fixed reply, or
// never answers when the reply is empty.
class LoopbackServer {
public:
    explicit LoopbackServer(std::string reply) : reply_(std::move(reply)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot listen on loopback");
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }

    ~LoopbackServer() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
        for (int held : held_) {
            ::close(held);
        }
    }

    std::string url(std::string_view path) const {
        return fmt::format("http://127.0.0.1:{}{}", port_, path);
    }

    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void serve() {
        while (!stopping_) {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                return;
            }
            std::string request = read_request(connection);
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(std::move(request));
            }
            if (reply_.empty()) {
                held_.push_back(connection);
                continue;
            }
            [[maybe_unused]] auto sent = ::send(connection, reply_.data(), reply_.size(), 0);
            ::close(connection);
        }
    }

    static std::string read_request(int connection) {
        std::string data;
        char buffer[4096];
        while (true) {
            const auto head_end = data.find("\r\n\r\n");
            if (head_end != std::string::npos) {
                std::size_t body_length = 0;
                const auto at = data.find("Content-Length: ");
                if (at != std::string::npos && at < head_end) {
                    body_length = std::stoul(data.substr(at + 16));
                }
                if (data.size() >= head_end + 4 + body_length) {
                    return data;
                }
            }
            const auto count = ::recv(connection, buffer, sizeof buffer, 0);
            if (count <= 0) {
                return data;
            }
            data.append(buffer, static_cast<std::size_t>(count));
        }
    }

    std::string reply_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::vector<int> held_;
};

Request request_to(std::string url, std::string method = "GET") {
    Request request;
    request.method = std::move(method);
    request.url = std::move(url);
    return request;
}

constexpr const char* kCreated =
    "HTTP/1.1 201 Created\r\nContent-Type: text/plain\r\nX-Reply:  yes \r\n"
    "Content-Length: 5\r\nConnection: close\r\n\r\nhello";

TEST(HttpClientTest, SendsTheMethodHeadersAndBodyAndReadsTheAnswer) {
    LoopbackServer server(kCreated);
    Client client;
    struct Case {
        const char* method;
        std::string body;
    };
    const Case cases[] = {{"GET", ""},
                          {"POST", "{\"a\":1}"},
                          {"DELETE", ""},
                          {"PUT", std::string(70'000, 'b')},
                          {"POST", ""}};
    for (const Case& sent : cases) {
        SCOPED_TRACE(sent.method);
        Request request = request_to(server.url("/path?q=1"), sent.method);
        request.headers = {{"X-Test", "1"}};
        request.body = sent.body;
        auto response = client.send(request);
        ASSERT_TRUE(response) << response.error();
        EXPECT_EQ(response->status, 201);
        EXPECT_EQ(response->body, "hello");
        EXPECT_EQ(response->header("content-type"), "text/plain");
        EXPECT_EQ(response->header("X-REPLY"), "yes");
        EXPECT_EQ(response->header("X-Missing"), std::nullopt);

        const std::string received = server.requests().back();
        EXPECT_TRUE(received.starts_with(fmt::format("{} /path?q=1 HTTP/1.1\r\n", sent.method)))
            << received.substr(0, 80);
        EXPECT_NE(received.find("\r\nX-Test: 1\r\n"), std::string::npos);
        EXPECT_EQ(received.find("Expect:"), std::string::npos) << "no 100-continue round trip";
        EXPECT_TRUE(received.ends_with("\r\n\r\n" + sent.body));
    }
}

TEST(HttpClientTest, ErrorStatusesAreResponses) {
    LoopbackServer server(
        "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\nConnection: close\r\n\r\noops");
    Client client;
    auto response = client.send(request_to(server.url("/")));
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, 500);
    EXPECT_EQ(response->body, "oops");
}

TEST(HttpClientTest, ServerThatNeverAnswersEndsInATimeoutError) {
    LoopbackServer server("");
    Client client;
    Request request = request_to(server.url("/slow"));
    request.timeout = std::chrono::milliseconds(200);
    auto response = client.send(request);
    ASSERT_FALSE(response);
    EXPECT_TRUE(response.error().starts_with("GET " + server.url("/slow") + " failed: "))
        << response.error();
    EXPECT_NE(response.error().find("timed out"), std::string::npos) << response.error();
}

TEST(HttpClientTest, RefusedConnectionIsAnErrorAndTheClientStaysUsable) {
    std::string closed_url;
    {
        LoopbackServer gone(kCreated);
        closed_url = gone.url("/");
    }
    Client client;
    Request post = request_to(closed_url, "POST");
    post.body = "x";
    auto refused = client.send(post);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("POST " + closed_url + " failed: ")) << refused.error();

    LoopbackServer server(kCreated);
    auto answered = client.send(request_to(server.url("/")));
    ASSERT_TRUE(answered) << answered.error();
    EXPECT_EQ(answered->body, "hello");
}

} // namespace
} // namespace tarn::platform::http
