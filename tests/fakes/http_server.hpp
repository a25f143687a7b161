#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tarn::testing {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequestSeen {
    std::string method;
    std::string target; // path and query
    HttpHeaders headers;
    std::string body;

    // The first header with that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

// The server's side of one connection, handed to a route. Every answer carries
// "Connection: close"; the connection closes when the route returns. Sends return false once
// the client has gone.
class HttpReply {
public:
    HttpReply(int socket, std::atomic<std::size_t>& stalls) : socket_(socket), stalls_(stalls) {}

    bool send_raw(std::string_view bytes);
    // A whole answer with a Content-Length body.
    bool send(int status, std::string_view body, HttpHeaders headers = {});
    // The head of an answer whose body follows as chunks.
    bool begin_chunked(int status, HttpHeaders headers = {});
    bool send_chunk(std::string_view bytes);
    // `count` blanks as chunks of 64 KiB.
    bool send_blank_chunks(std::size_t count);
    bool end_chunked();
    // Answers nothing and keeps the connection until the client or the server closes it.
    void hold_until_closed();

private:
    bool send_head(int status, const HttpHeaders& headers, std::string_view framing);

    int socket_;
    std::atomic<std::size_t>& stalls_;
};

// The head of an answer: status line, `headers`, the body's `framing` header
// ("Content-Length: N" or "Transfer-Encoding: chunked") and "Connection: close".
std::string http_response_head(int status, const HttpHeaders& headers, std::string_view framing);
// One chunk of a chunked body; empty bytes give nothing, as an empty chunk would end the body.
std::string http_chunk(std::string_view bytes);
// What ends a chunked body.
inline constexpr std::string_view kHttpLastChunk = "0\r\n\r\n";

using HttpRoute = std::function<void(const HttpRequestSeen&, HttpReply&)>;

// Where a test server may listen: a loopback address, or this machine's own address on a
// container network's bridge (for containers that must reach a server on the host).
enum class HttpServerScope { Loopback, LocalBridge };

// A port a server must take on 127.0.0.1, as a stand-in of a program with a fixed port does.
struct FixedPort {
    int port;
};

// An HTTP/1.1 server on 127.0.0.1 (or another IPv4 loopback address, or a local bridge address
// when asked) for tests: each connection on its own thread, one request per connection, routes
// chosen by exact path (the query is ignored); unknown paths get 404.
class LoopbackHttpServer {
public:
    explicit LoopbackHttpServer(std::string host = "127.0.0.1",
                                HttpServerScope scope = HttpServerScope::Loopback);
    // Throws std::runtime_error when the port is taken.
    explicit LoopbackHttpServer(FixedPort port);
    // Closes every connection, then waits for the routes to return.
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // Set routes before the first request.
    void route(std::string path, HttpRoute handler);
    // Answers every path without a route of its own (instead of 404).
    void fallback(HttpRoute handler);

    int port() const { return port_; }
    std::string url(std::string_view target) const;
    std::vector<HttpRequestSeen> requests() const;
    // How many times a send found the client's receive window full and had to wait.
    std::size_t send_stalls() const { return stalls_; }

private:
    void accept_loop();
    void serve(int connection);

    std::string host_;
    int listener_ = -1;
    int port_ = 0;
    std::map<std::string, HttpRoute, std::less<>> routes_;
    HttpRoute fallback_;
    mutable std::mutex mutex_;
    std::vector<HttpRequestSeen> requests_;
    std::vector<int> connections_;
    std::vector<std::thread> workers_;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> stalls_{0};
    std::thread acceptor_;
};

// A loopback port whose listen queue is full: connecting to it neither succeeds nor fails
// until the connecting side gives up.
class UnacceptedPort {
public:
    UnacceptedPort();
    ~UnacceptedPort();
    UnacceptedPort(const UnacceptedPort&) = delete;
    UnacceptedPort& operator=(const UnacceptedPort&) = delete;

    std::string url(std::string_view target) const;

private:
    int listener_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

// Whether an error text is curl's for a connection that timed out: which of its two texts
// comes depends on which of its timers fires first.
bool names_a_connect_timeout(std::string_view error);

// A loopback port held bound but never listening: connecting to it is refused, and no other
// server can take the port while this object lives.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    std::string url(std::string_view target) const;

private:
    int socket_ = -1;
    int port_ = 0;
};

} // namespace tarn::testing
