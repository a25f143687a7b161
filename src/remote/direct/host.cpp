/*
 * Listens for direct-link websockets and turns each accepted request into a running link.
 * start_host() binds the port and starts a HostServer, whose accept loop gives each connection its
 * own strand and coroutine. There the request head is read under a deadline, checked for route,
 * method and headers, counted against the peer limits and upgraded; after that run_link() takes
 * over. The state's mutex guards the server handle, while the acceptor is accepted on and closed
 * on a strand of its own.
 */
#include "remote/direct/host.hpp"

#include <chrono>
#include <string>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <fmt/format.h>

#include "platform/net/listen.hpp"
#include "platform/net/unproven_connections.hpp"
#include "platform/text/ascii.hpp"
#include "remote/direct/link.hpp"
#include "remote/direct/peer_limits.hpp"

namespace tarn::remote::direct {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Errors come back as values in a tuple instead of exceptions, so the coroutines below test them
// and return; each wait resumes on the coroutine's own executor.
constexpr auto kOnTheStrand = asio::as_tuple(asio::use_awaitable);
// Everything before the upgrade comes from a stranger: a bounded head, within a few seconds, and
// at most this many such connections at once (a new one closes the oldest).
constexpr std::uint32_t kHeaderLimit = 8 * 1024;
// Used twice: for reading the request head, and again for the websocket handshake that follows.
constexpr auto kHandshakeTimeout = std::chrono::seconds(10);
constexpr std::size_t kMaxPendingHandshakes = 256;
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(50);
// Upgraded connections per peer address and in all; a request beyond that finds only trusted ones
// in its way is answered kTooMany.
constexpr std::size_t kMaxPerAddress = 4;
constexpr std::size_t kMaxLinks = 16;
constexpr std::string_view kTooMany = "Too many connections";
// What a connection the window does not trust yet may have queued: the answers to a linking
// request or a hello are far smaller.
constexpr std::size_t kStrangerQueueBytes = 256 * 1024;

// A connection before its upgrade, on its own strand.
struct Pending {
    explicit Pending(tcp::socket socket) : stream(std::move(socket)) {}

    beast::tcp_stream stream;
    // Written and read on the connection's strand only, so it needs no lock.
    bool upgraded = false;
};

using Request = http::request<http::empty_body>;

} // namespace

// The coroutines hold shared pointers to the server, so it outlives its handle in the state until
// the last of them has ended.
class HostServer : public std::enable_shared_from_this<HostServer> {
public:
    HostServer(asio::any_io_executor executor, tcp::acceptor acceptor, LinkContext context,
               std::shared_ptr<std::atomic<std::uint64_t>> ids)
        : executor_(std::move(executor)), acceptor_(std::move(acceptor)),
          context_(std::move(context)), ids_(std::move(ids)) {}

    void start() {
        // The loop runs on the acceptor's strand, the same one stop() posts to, so closing never
        // overlaps with another use of the acceptor.
        asio::co_spawn(acceptor_.get_executor(), accept_loop(shared_from_this()), asio::detached);
    }

    // Callable from any thread. Closing cancels the waiting accept with an error that
    // is_transient() does not list, and that ends the loop.
    void stop() {
        asio::post(acceptor_.get_executor(), [self = shared_from_this()] {
            beast::error_code ignored;
            self->acceptor_.close(ignored);
        });
    }

private:
    // Errors that may pass by themselves, such as running out of descriptors or a peer that hung
    // up before it was accepted. Any other error ends listening for good.
    static bool is_transient(const beast::error_code& error) {
        return error == asio::error::no_descriptors || error == asio::error::connection_aborted ||
               error == asio::error::no_buffer_space || error == asio::error::no_memory;
    }

    static asio::awaitable<void> accept_loop(std::shared_ptr<HostServer> self) {
        while (self->acceptor_.is_open()) {
            // Each socket is made with a strand of its own, so connections run side by side while
            // the steps within one stay in order.
            tcp::socket socket(asio::make_strand(self->executor_));
            auto [error] = co_await self->acceptor_.async_accept(socket, kOnTheStrand);
            if (error) {
                if (!is_transient(error)) {
                    co_return;
                }
                // Without the pause, a lasting shortage of descriptors would make the loop spin,
                // as the accept would fail again at once.
                asio::steady_timer pause(self->executor_, kAcceptRetryDelay);
                co_await pause.async_wait(kOnTheStrand);
                continue;
            }
            // Fetched before the call below, which moves the socket away.
            const auto strand = socket.get_executor();
            asio::co_spawn(strand, serve_peer(std::move(socket), self), asio::detached);
        }
    }

    // Lists the connection as pending; closing it for a newer one runs on its strand and
    // spares it once upgraded.
    std::uint64_t list_pending(const std::shared_ptr<Pending>& pending) {
        // The weak pointer keeps the list from prolonging a connection's life. The strand is
        // captured by itself because the callback may be called from another connection's strand
        // and must not touch the stream there.
        auto close = [weak = std::weak_ptr(pending), strand = pending->stream.get_executor()] {
            asio::post(strand, [weak] {
                // Checked on the strand, when the close really runs: the connection may have ended
                // or been upgraded since it was asked for.
                if (auto pending = weak.lock(); pending && !pending->upgraded) {
                    pending->stream.close();
                }
            });
        };
        return pending_.add(std::move(close));
    }

    // Sends one plain response and ends the sending side; no further request is read on the
    // connection.
    static asio::awaitable<void> answer(beast::tcp_stream& stream, const Request& request,
                                        http::status status, std::string body) {
        http::response<http::string_body> response(status, request.version());
        if (!body.empty()) {
            response.set(http::field::content_type, "text/plain; charset=utf-8");
        }
        // A POST is turned away before refusal() and is told the allowed methods. A HEAD passes
        // that first check, is refused by refusal() with the same status, and gets no Allow
        // header.
        if (status == http::status::method_not_allowed && request.method() != http::verb::head) {
            response.set(http::field::allow, "GET,HEAD");
        }
        response.body() = std::move(body);
        response.keep_alive(false);
        response.prepare_payload();
        co_await http::async_write(stream, response, kOnTheStrand);
        // The peer may already have gone, and nothing is left to do about it, so the result is
        // dropped.
        beast::error_code ignored;
        stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }

    // The refusal of a request on the route, none when it may be upgraded.
    static std::optional<std::pair<http::status, std::string>> refusal(const Request& request) {
        using platform::text::ascii_lower;
        if (request.method() != http::verb::get) {
            return std::pair{http::status::method_not_allowed, "Request method must be `GET`"};
        }
        // This header may list several values in any case, so "keep-alive, Upgrade" must pass;
        // hence the search rather than a comparison.
        if (ascii_lower(request[http::field::connection]).find("upgrade") == std::string::npos) {
            return std::pair{http::status::bad_request,
                             "Connection header did not include 'upgrade'"};
        }
        if (ascii_lower(request[http::field::upgrade]) != "websocket") {
            return std::pair{http::status::bad_request,
                             "`Upgrade` header did not include 'websocket'"};
        }
        if (request[http::field::sec_websocket_version] != "13") {
            return std::pair{http::status::bad_request,
                             "`Sec-WebSocket-Version` header did not include '13'"};
        }
        if (request.find(http::field::sec_websocket_key) == request.end()) {
            return std::pair{http::status::bad_request, "`Sec-WebSocket-Key` header missing"};
        }
        // Browsers send an Origin with every websocket handshake, so a web page cannot open a
        // link. The client's open_link() sends none.
        if (request.find(http::field::origin) != request.end()) {
            return std::pair{http::status::forbidden, ""};
        }
        return std::nullopt;
    }

    // Static, with the server passed by value, so the coroutine's frame keeps it alive. The ticket
    // is given back after upgrade() returns, whether the connection was refused, failed or became
    // a link.
    static asio::awaitable<void> serve_peer(tcp::socket socket, std::shared_ptr<HostServer> self) {
        const auto pending = std::make_shared<Pending>(std::move(socket));
        const std::uint64_t ticket = self->list_pending(pending);
        co_await self->upgrade(pending);
        self->pending_.remove(ticket);
    }

    // Takes one connection from its first byte to a running link. A failed read or handshake ends
    // without an answer; a request that was read but is not acceptable gets an HTTP status.
    asio::awaitable<void> upgrade(std::shared_ptr<Pending> pending) {
        beast::flat_buffer buffer;
        http::request_parser<http::empty_body> parser;
        parser.header_limit(kHeaderLimit);
        // One deadline for the whole read: a peer that sends its head a byte at a time gains no
        // extra time.
        pending->stream.expires_after(kHandshakeTimeout);
        auto [read_error, read] =
            co_await http::async_read(pending->stream, buffer, parser, kOnTheStrand);
        if (read_error) {
            co_return;
        }
        const Request& request = parser.get();
        const std::string_view target = request.target();
        // Only the path counts: a query after '?' is cut off, and without one find() gives npos
        // and the whole target is compared.
        if (target.substr(0, target.find('?')) != kDirectLinkPath) {
            co_await answer(pending->stream, request, http::status::not_found, "");
            co_return;
        }
        if (request.method() != http::verb::get && request.method() != http::verb::head) {
            co_await answer(pending->stream, request, http::status::method_not_allowed, "");
            co_return;
        }
        if (auto refused = refusal(request)) {
            co_await answer(pending->stream, request, refused->first, std::move(refused->second));
            co_return;
        }
        beast::error_code unknown;
        // Fails when the peer has already disconnected; with no address to count it under, the
        // connection is treated as not admitted.
        const auto peer = pending->stream.socket().remote_endpoint(unknown);
        auto queue = std::make_shared<OutgoingQueue>(kStrangerQueueBytes);
        // Comes after the checks above, so a request that was never going to be upgraded takes no
        // place. The queue given here is the one the link will use.
        auto admitted = unknown ? nullptr : limits_->admit(peer.address(), queue);
        if (!admitted) {
            co_await answer(pending->stream, request, http::status::service_unavailable,
                            std::string(kTooMany));
            co_return;
        }
        // The websocket stream keeps its own timers, set below; the deadline from reading the head
        // would otherwise still be running and cut the connection.
        pending->stream.expires_never();
        auto socket = std::make_unique<PlainWebSocket>(std::move(pending->stream));
        websocket::stream_base::timeout timeouts{};
        timeouts.handshake_timeout = kHandshakeTimeout;
        // A link may stay silent for as long as it likes: there is no idle limit, and no pings are
        // sent to probe it.
        timeouts.idle_timeout = websocket::stream_base::none();
        timeouts.keep_alive_pings = false;
        socket->set_option(timeouts);
        socket->read_message_max(kMaxMessageBytes);
        // The request has already been read from the socket, so it is handed over instead of being
        // read again.
        auto [accept_error] = co_await socket->async_accept(request, kOnTheStrand);
        if (accept_error) {
            co_return;
        }
        // From here on, the close callback made by list_pending() finds the flag set and leaves
        // the link alone.
        pending->upgraded = true;
        const std::uint64_t id = ids_->fetch_add(1) + 1;
        // Each link gets its own copy of the context, since the hold on its place among the peers
        // belongs to it alone.
        LinkContext context = context_;
        context.hold = std::move(admitted);
        run_link(make_link_socket(std::move(socket)), std::move(queue), id, std::move(context),
                 true);
    }

    asio::any_io_executor executor_;
    tcp::acceptor acceptor_;
    LinkContext context_;
    // Counts up from the value start_host() gives it; a start at 3 makes the first connection 4.
    std::shared_ptr<std::atomic<std::uint64_t>> ids_;
    platform::net::UnprovenConnections pending_{kMaxPendingHandshakes};
    std::shared_ptr<PeerLimits> limits_ = std::make_shared<PeerLimits>(kMaxPerAddress, kMaxLinks);
};

namespace {

Result<tcp::acceptor> bind_host(const asio::any_io_executor& executor, std::uint16_t port,
                                const std::optional<std::string>& address) {
    beast::error_code error;
    auto interface = asio::ip::address_v4::any();
    if (address) {
        interface = asio::ip::make_address_v4(*address, error);
        if (error) {
            return fail(fmt::format("Could not listen on {}: not an IPv4 address", *address));
        }
    }
    auto acceptor = platform::net::listen_on(asio::make_strand(executor),
                                             tcp::endpoint(interface, port), error);
    // The message names what the caller chose: the address if one was given, else the port.
    if (error && address) {
        return fail(fmt::format("Could not listen on {}: {}", *address, error.message()));
    }
    if (error) {
        return fail(fmt::format("Could not listen on port {}: {}", port, error.message()));
    }
    return acceptor;
}

} // namespace

// When a host already runs, its port is returned and the arguments are ignored, even if they name
// another port or address; stop_host() must come first to change them.
Result<std::uint16_t> start_host(RemoteDirectState& state, const asio::any_io_executor& executor,
                                 EventSink emit, std::optional<std::uint16_t> port,
                                 const std::optional<std::string>& address) {
    // Held until the handle is stored, so two starts at once cannot both bind: the second finds
    // the first one's server.
    std::lock_guard lock(state.server_mutex);
    if (state.server) {
        return state.server->port;
    }
    const std::uint16_t requested = port.value_or(kDefaultHostPort);
    TARN_TRY(acceptor, bind_host(executor, requested, address));
    beast::error_code error;
    // Asking the socket matters for port 0, where the system picks a free one: the caller must
    // learn that port, not 0. The requested number is only the fallback.
    const auto local = acceptor.local_endpoint(error);
    const std::uint16_t bound = error ? requested : local.port();
    auto ids = std::make_shared<std::atomic<std::uint64_t>>(state.client_ids.load());
    // The inflow and the ended log are new with each server, whereas client connections share the
    // ones in the state.
    auto server = std::make_shared<HostServer>(
        executor, std::move(acceptor),
        LinkContext{state.host_connections, std::move(emit), &kHostEvents,
                    std::make_shared<SideInflow>(), std::make_shared<EndedLog>(), nullptr},
        std::move(ids));
    server->start();
    state.server = ServerHandle{std::move(server), bound};
    return bound;
}

std::optional<std::uint16_t> host_status(RemoteDirectState& state) {
    std::lock_guard lock(state.server_mutex);
    if (!state.server) {
        return std::nullopt;
    }
    return state.server->port;
}

// Closing the acceptor does not end links that are already up, so close_all() does that. It also
// runs when no server is set, which makes a repeated stop harmless.
void stop_host(RemoteDirectState& state) {
    std::lock_guard lock(state.server_mutex);
    if (state.server) {
        state.server->server->stop();
        state.server.reset();
    }
    state.host_connections->close_all();
}

} // namespace tarn::remote::direct
