#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace tarn::platform::http {

struct Header {
    std::string name;
    std::string value;
};

struct Proxy {
    std::string url;
    std::string username; // empty: no proxy authentication
    std::string password;
    std::string no_proxy; // comma-separated hosts reached directly
};

struct Request {
    std::string method = "GET";
    std::string url;
    std::vector<Header> headers;
    std::string body;
    std::chrono::milliseconds connect_timeout{10'000};
    // The whole exchange, from connecting to the last byte of the body; zero: no limit.
    std::chrono::milliseconds timeout{30'000};
    // How long the body may bring no byte at all before the exchange fails; zero: no limit. A
    // body the reader holds back does not count as stalled.
    std::chrono::seconds stall_timeout{0};
    // Redirects followed before the exchange fails; none: a redirect is answered as it comes.
    std::optional<unsigned> max_redirections;
    // None: the proxy named by the environment (http_proxy, https_proxy, no_proxy), if any. A
    // proxy with an empty URL: none at all, whatever the environment says.
    std::optional<Proxy> proxy;
    // Addresses to use for names instead of asking the resolver: "host:port:address[,address]".
    std::vector<std::string> resolve;
    // Connections for a host and port made to another one: "host:port:connect-host:connect-port".
    std::vector<std::string> connect_to;
    // Body bytes held for the reader; past this the transfer pauses until the reader catches up.
    std::size_t body_buffer_limit = 1 << 20;
    // The most body bytes the exchange takes in; past this it fails with "the body is larger than
    // {} bytes", after the reader got the bytes within the bound. Zero: no limit.
    std::size_t max_body_bytes = 0;
};

// The max_body_bytes of listings and feeds (JSON documents naming releases, updates or rules):
// far above any real one, far below what would strain memory.
inline constexpr std::size_t kListingBodyLimit = std::size_t{8} << 20;

// The first header with that name, compared without regard to case.
std::optional<std::string_view> find_header(const std::vector<Header>& headers,
                                            std::string_view name);

// The final response's status line and headers, after any redirects followed.
struct ResponseHead {
    long status = 0;
    std::string status_text; // the standard reason phrase of the status, when it has one
    std::string url;         // where the response came from
    std::vector<Header> headers;

    std::optional<std::string_view> header(std::string_view name) const {
        return find_header(headers, name);
    }
};

struct Response {
    long status = 0;
    std::vector<Header> headers;
    std::string body;

    std::optional<std::string_view> header(std::string_view name) const {
        return find_header(headers, name);
    }
};

// Body bytes handed to the reader: the next piece, or the end of the body.
struct BodyChunk {
    std::string bytes;
    bool end = false;
};

// The error text of every exchange cancelled before it ended.
inline constexpr std::string_view kCancelledText = "request cancelled";

class Transfer;
class TransferLoop;

// One exchange in flight, streamed: the head first, then the body piece by piece as the reader
// asks for it. Callbacks run once each, on the client's transfer thread or on the calling
// thread when the answer is already there; they must be quick and must not block. Dropping the
// exchange cancels it.
class Exchange {
public:
    using HeadCallback = std::move_only_function<void(Result<ResponseHead>)>;
    using ChunkCallback = std::move_only_function<void(Result<BodyChunk>)>;

    Exchange(std::shared_ptr<Transfer> transfer, std::weak_ptr<TransferLoop> loop);
    ~Exchange();
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // The final head, or why the exchange failed before it.
    void on_head(HeadCallback callback);
    // Everything buffered so far (at least one byte), the end, or the failure. One read at a
    // time: a second read while one waits fails.
    void read(ChunkCallback callback);
    // Stops the transfer; waiting and later callbacks fail with kCancelledText. Any thread.
    void cancel();

    // Blocking forms of on_head and read, for threads that may wait (never from a callback).
    Result<ResponseHead> wait_head();
    Result<BodyChunk> wait_chunk();

    // Body bytes received and not yet read.
    std::size_t buffered_bytes() const;
    // The whole body, when the exchange has already ended cleanly, nothing of it was read and it
    // holds at most `limit` bytes; a read then answers the end. A head is answered once the
    // bytes that arrived with it are buffered, so a small answer can be whole by then.
    std::optional<std::string> take_whole_body(std::size_t limit);

private:
    std::shared_ptr<Transfer> transfer_;
    std::weak_ptr<TransferLoop> loop_;
};

// The application's HTTP client over libcurl. Transfers run on one thread per client that
// drives all of its exchanges; connections are kept alive between exchanges. Any HTTP status
// is a response; only transport failures are errors.
class Client {
public:
    Client();
    ~Client();
    Client(Client&&) noexcept;
    Client& operator=(Client&&) noexcept;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Starts an exchange; its failures arrive through the exchange.
    std::shared_ptr<Exchange> start(Request request);

    // One whole exchange, blocking the calling thread until the last byte of the body (never
    // call it from an exchange callback). Failures read "{method} {url} failed: {cause}".
    Result<Response> send(const Request& request);

private:
    std::shared_ptr<TransferLoop> loop_;
};

} // namespace tarn::platform::http
