/*
 * Runs small HTTP servers and deliberately unresponsive ports on real sockets, so that client code
 * can be tested against exact network behaviour. An acceptor thread takes connections and starts a
 * worker for each; the worker reads one request, records it, runs the matching route with a reply
 * object and closes the connection. One mutex guards the recorded requests and the open
 * connections, while routes are read without it and so must be in place before requests come.
 * Shutdown wakes blocked threads by shutting their sockets down, then joins them. The two port
 * classes share the bind helper but run no server.
 */
#include "http_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "platform/http/status_text.hpp"
#include "platform/text/ascii.hpp"

namespace tarn::testing {

namespace {

constexpr const char* kLoopbackAddress = "127.0.0.1";

// Whether a private-range IPv4 address is one of this machine's own interfaces (a container
// network's bridge): reachable from its containers, not from other machines.
bool is_local_bridge_address(in_addr address) {
    const std::uint32_t host_order = ntohl(address.s_addr);
    const bool private_range =
        (host_order >> 24) == 10 || (host_order >> 20) == 0xac1 || (host_order >> 16) == 0xc0a8;
    ifaddrs* interfaces = nullptr;
    // The interface list is fetched only for a private address, and there is nothing to free on
    // this return.
    if (!private_range || ::getifaddrs(&interfaces) != 0) {
        return false;
    }
    bool found = false;
    for (const ifaddrs* entry = interfaces; entry != nullptr && !found; entry = entry->ifa_next) {
        // An interface may have no address at all, hence the null check. Both sides of the
        // comparison are in network byte order.
        found = entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET &&
                reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr ==
                    address.s_addr;
    }
    ::freeifaddrs(interfaces);
    return found;
}

// Binds a fresh TCP socket to a free port of a loopback address (or of a local container
// bridge); listens when a backlog is given. Returns the socket and the port.
std::pair<int, int> bind_on_loopback(std::optional<int> backlog,
                                     const std::string& host = kLoopbackAddress,
                                     HttpServerScope scope = HttpServerScope::Loopback,
                                     int port = 0) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (port != 0) {
        // A stand-in started again right after its predecessor must get the port back.
        const int reuse = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    }
    const bool parsed = ::inet_pton(AF_INET, host.c_str(), &address.sin_addr) == 1;
    if (!parsed ||
        (scope == HttpServerScope::Loopback && (ntohl(address.sin_addr.s_addr) >> 24) != 127)) {
        throw std::runtime_error("not an IPv4 loopback address: " + host);
    }
    if (scope == HttpServerScope::LocalBridge && !is_local_bridge_address(address.sin_addr)) {
        throw std::runtime_error("not a local bridge address: " + host);
    }
    socklen_t length = sizeof address;
    // The order matters: getsockname runs after bind, because with port 0 the kernel picks the
    // port only then. Without a backlog listen is skipped, and the port stays bound but refuses
    // connections.
    if (socket < 0 || ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (backlog && ::listen(socket, *backlog) != 0) ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot bind on loopback");
    }
    return {socket, ntohs(address.sin_port)};
}

std::string loopback_url(int port, std::string_view target,
                         std::string_view host = kLoopbackAddress) {
    return fmt::format("http://{}:{}{}", host, port, target);
}

// Gives nothing if the client closes or the read fails before the head and the announced body are
// complete.
std::optional<HttpRequestSeen> read_request(int connection) {
    std::string data;
    char buffer[16384];
    std::size_t head_end = std::string::npos;
    // Searches all the data after each read, so a blank line split across two reads is still
    // found.
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
        const auto count = ::recv(connection, buffer, sizeof buffer, 0);
        if (count <= 0) {
            return std::nullopt;
        }
        data.append(buffer, static_cast<std::size_t>(count));
    }
    HttpRequestSeen request;
    std::string_view head(data.data(), head_end);
    const auto line_end = head.find("\r\n");
    const std::string_view request_line = head.substr(0, line_end);
    const auto first_space = request_line.find(' ');
    const auto second_space = request_line.find(' ', first_space + 1);
    request.method = std::string(request_line.substr(0, first_space));
    // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters from
    // 4 on, query included.
    request.target =
        std::string(request_line.substr(first_space + 1, second_space - first_space - 1));
    std::string_view rest = line_end == std::string_view::npos ? "" : head.substr(line_end + 2);
    while (!rest.empty()) {
        const auto end = rest.find("\r\n");
        const std::string_view line = rest.substr(0, end);
        if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            request.headers.emplace_back(std::string(platform::text::trim(line.substr(0, colon))),
                                         std::string(platform::text::trim(line.substr(colon + 1))));
        }
        rest = end == std::string_view::npos ? "" : rest.substr(end + 2);
    }
    const std::size_t length = std::stoul(request.header("Content-Length").value_or("0"));
    // Reading the head may have taken part of the body too. With a Content-Length of 10 and 4
    // bytes already here, the loop waits for the other 6. Without the header the length is 0 and
    // nothing more is read.
    request.body = data.substr(head_end + 4);
    while (request.body.size() < length) {
        const auto count = ::recv(connection, buffer, sizeof buffer, 0);
        if (count <= 0) {
            return std::nullopt;
        }
        request.body.append(buffer, static_cast<std::size_t>(count));
    }
    return request;
}

} // namespace

// The framing line is written as given and not checked against any body, which lets a caller
// announce more bytes than it sends.
std::string http_response_head(int status, const HttpHeaders& headers, std::string_view framing) {
    std::string head =
        fmt::format("HTTP/1.1 {} {}\r\n", status, platform::http::reason_phrase(status));
    for (const auto& [name, value] : headers) {
        head += fmt::format("{}: {}\r\n", name, value);
    }
    head += fmt::format("{}\r\nConnection: close\r\n\r\n", framing);
    return head;
}

std::string http_chunk(std::string_view bytes) {
    // The size is in hexadecimal, as chunked coding requires: 26 bytes are announced as "1a".
    return bytes.empty() ? std::string() : fmt::format("{:x}\r\n{}\r\n", bytes.size(), bytes);
}

std::optional<std::string> HttpRequestSeen::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        // Sizes are compared first because a string_view need not end in a null, and so that a
        // name does not match a longer one it begins.
        if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), key.size()) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

bool HttpReply::send_raw(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a departed client into an error instead of a SIGPIPE that would end
        // the test process. MSG_DONTWAIT makes a full send buffer show up as EAGAIN, so the wait
        // can be counted.
        const auto sent = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            ++stalls_;
            pollfd writable{socket_, POLLOUT, 0};
            // Waits without a time limit until the client reads on. The server's destructor shuts
            // the socket down, which raises POLLHUP and ends the wait with false.
            if (::poll(&writable, 1, -1) < 0 || (writable.revents & (POLLERR | POLLHUP)) != 0) {
                return false;
            }
            continue;
        }
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        return false;
    }
    return true;
}

bool HttpReply::send_head(int status, const HttpHeaders& headers, std::string_view framing) {
    return send_raw(http_response_head(status, headers, framing));
}

bool HttpReply::send(int status, std::string_view body, HttpHeaders headers) {
    // The body is not tried when the head could not be sent.
    return send_head(status, headers, fmt::format("Content-Length: {}", body.size())) &&
           send_raw(body);
}

bool HttpReply::begin_chunked(int status, HttpHeaders headers) {
    return send_head(status, headers, "Transfer-Encoding: chunked");
}

bool HttpReply::send_chunk(std::string_view bytes) {
    // Empty input counts as sent and writes nothing.
    return bytes.empty() || send_raw(http_chunk(bytes));
}

bool HttpReply::send_blank_chunks(std::size_t count) {
    const std::string piece(64 * 1024, ' ');
    for (std::size_t left = count; left > 0;) {
        // The last piece may be shorter: 100000 blanks go out as chunks of 65536 and 34464. A
        // count of 0 sends nothing and leaves the body open.
        const std::size_t size = std::min(left, piece.size());
        if (!send_chunk(std::string_view(piece).substr(0, size))) {
            return false;
        }
        left -= size;
    }
    return true;
}

bool HttpReply::end_chunked() {
    return send_raw(kHttpLastChunk);
}

void HttpReply::hold_until_closed() {
    char byte = 0;
    while (true) {
        // Bytes the client still sends are read and dropped. A result of 0 means that the client
        // closed its side or the destructor shut the socket down.
        const auto got = ::recv(socket_, &byte, 1, 0);
        if (got == 0 || (got < 0 && errno != EINTR)) {
            return;
        }
    }
}

LoopbackHttpServer::LoopbackHttpServer(std::string host, HttpServerScope scope)
    : host_(std::move(host)) {
    // The socket listens before the acceptor starts, so port and URL are valid once the
    // constructor returns, and early connections wait in the backlog.
    std::tie(listener_, port_) = bind_on_loopback(64, host_, scope);
    acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackHttpServer::LoopbackHttpServer(FixedPort port) : host_(kLoopbackAddress) {
    std::tie(listener_, port_) = bind_on_loopback(64, host_, HttpServerScope::Loopback, port.port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    // Set before the shutdown that wakes accept, so the acceptor finds it set whichever check it
    // reaches next.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    // The acceptor goes first: after this join no connection or worker can be added, so the loops
    // below see complete lists.
    acceptor_.join();
    {
        // The lock ends with this block because each worker takes the mutex before it finishes;
        // joining while holding it would deadlock.
        std::lock_guard lock(mutex_);
        for (int connection : connections_) {
            ::shutdown(connection, SHUT_RDWR);
        }
    }
    // Finished workers also stay in this list until now, as a thread must be joined before its
    // object is destroyed.
    for (auto& worker : workers_) {
        worker.join();
    }
    ::close(listener_);
}

void LoopbackHttpServer::route(std::string path, HttpRoute handler) {
    // Written without the mutex, as serve reads the routes without it too. A second handler for
    // the same path replaces the first.
    routes_.insert_or_assign(std::move(path), std::move(handler));
}

void LoopbackHttpServer::fallback(HttpRoute handler) {
    fallback_ = std::move(handler);
}

std::string LoopbackHttpServer::url(std::string_view target) const {
    return loopback_url(port_, target, host_);
}

std::vector<HttpRequestSeen> LoopbackHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void LoopbackHttpServer::accept_loop() {
    while (!stopping_) {
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            // An interrupted call, or a client that left before it was accepted, does not end the
            // loop. Other errors do, including the one that follows the shutdown of the listener.
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return;
        }
        std::lock_guard lock(mutex_);
        // Checked again under the lock, for a connection accepted while the destructor was
        // starting.
        if (stopping_) {
            ::close(connection);
            return;
        }
        // Streams go out in small writes; without this each one waits for the peer's ACK.
        const int no_delay = 1;
        ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof no_delay);
        // Listed before its worker starts, since the worker removes the entry when it ends.
        connections_.push_back(connection);
        workers_.emplace_back([this, connection] { serve(connection); });
    }
}

void LoopbackHttpServer::serve(int connection) {
    if (auto request = read_request(connection)) {
        {
            std::lock_guard lock(mutex_);
            // Recorded before the route runs, so a test that has received an answer also finds its
            // request in requests().
            requests_.push_back(*request);
        }
        const std::string_view target = request->target;
        // The map's transparent comparison allows a lookup by string_view without building a
        // string. An exact route goes before the fallback, and 404 comes last.
        const auto found = routes_.find(target.substr(0, target.find('?')));
        HttpReply reply(connection, stalls_);
        if (found != routes_.end()) {
            found->second(*request, reply);
        } else if (fallback_) {
            fallback_(*request, reply);
        } else {
            reply.send(404, "no such route");
        }
    }
    std::lock_guard lock(mutex_);
    // The entry is removed and the descriptor closed under one lock. Otherwise the destructor
    // could shut down a number the system has already given to another socket.
    std::erase(connections_, connection);
    ::shutdown(connection, SHUT_WR);
    ::close(connection);
}

UnacceptedPort::UnacceptedPort() {
    std::tie(listener_, port_) = bind_on_loopback(0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    // With a backlog of 0 the queue holds one connection; a few more make sure it is full.
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, so a connect that finds the queue full returns at once instead of hanging
        // the constructor. The results are not needed, and the sockets stay open until the
        // destructor.
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers_.push_back(filler);
    }
}

UnacceptedPort::~UnacceptedPort() {
    for (int filler : fillers_) {
        ::close(filler);
    }
    ::close(listener_);
}

std::string UnacceptedPort::url(std::string_view target) const {
    return loopback_url(port_, target);
}

bool names_a_connect_timeout(std::string_view error) {
    // The first text must end the error, while the second may stand anywhere because more follows
    // it. "request failed: Timeout was reached" matches, but with further words after it that text
    // does not.
    return error.ends_with("Timeout was reached") ||
           error.find("Connection timeout after ") != std::string_view::npos;
}

RefusingPort::RefusingPort() {
    // No backlog means no listen call: the bound socket reserves the port while the kernel refuses
    // connections to it.
    std::tie(socket_, port_) = bind_on_loopback(std::nullopt);
}

RefusingPort::~RefusingPort() {
    ::close(socket_);
}

std::string RefusingPort::url(std::string_view target) const {
    return loopback_url(port_, target);
}

} // namespace tarn::testing
