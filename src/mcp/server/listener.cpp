#include "mcp/server/listener.hpp"

#include <array>
#include <chrono>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <fmt/format.h>

#include "mcp/server/endpoint.hpp"
#include "mcp/server/head_limit.hpp"
#include "mcp/server/response_writer.hpp"
#include "platform/log/logger.hpp"
#include "platform/net/listen.hpp"
#include "platform/net/unproven_connections.hpp"

namespace tarn::mcp::server {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;
using platform::net::UnprovenConnections;

constexpr const char* kLogTarget = "vesk_tarn_lib::mcp_server";
// A request's head must arrive within a few seconds, also on a kept-alive connection; its body,
// read only once the head carries the token, within a longer time.
constexpr auto kHeadTimeout = std::chrono::seconds(5);
constexpr auto kBodyTimeout = std::chrono::seconds(30);
constexpr std::uint32_t kHeaderLimit = 64 * 1024;
// Connections that have not shown the token; a new one beyond them closes the oldest.
constexpr std::size_t kMaxUnprovenConnections = 256;
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr std::size_t kLingerBytes = 8 * 1024 * 1024;
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(50);

struct Served {
    std::shared_ptr<LocalMcpServerState> state;
    tools::ToolContext tools;
    UnprovenConnections unproven{kMaxUnprovenConnections};

    EndpointContext endpoint() const { return {*state, tools}; }
};

// One accepted connection. Its socket runs on a strand of its own: the stream's timers close it
// from their handlers, which must never run beside the task that serves it.
struct Connection {
    explicit Connection(tcp::socket socket) : stream(std::move(socket)) {}

    beast::tcp_stream stream;
    std::uint64_t ticket = 0;
    // Set on the strand once a request head carries the token.
    bool proven = false;
    // Closes the connection when a request head is too slow; it stops with the connection.
    std::shared_ptr<HeadLimit> head_limit;
};

// Lists the connection among the unproven ones. Closing it runs on its strand, and spares it
// when it has shown the token meanwhile.
std::uint64_t list_unproven(UnprovenConnections& unproven,
                            const std::shared_ptr<Connection>& connection) {
    auto close = [weak = std::weak_ptr(connection), strand = connection->stream.get_executor()] {
        asio::post(strand, [weak] {
            if (auto connection = weak.lock(); connection && !connection->proven) {
                connection->stream.close();
            }
        });
    };
    return unproven.add(std::move(close));
}

// An answer made on the connection's strand.
asio::awaitable<bool> write_response(beast::tcp_stream& stream, HttpResponse response,
                                     bool keep_alive) {
    ResponseWriter writer(stream.socket(), keep_alive);
    writer.start(std::move(response));
    co_return co_await writer.finish(stream);
}

// A rejection for a request that could not be read whole; none when the peer is just gone.
std::optional<HttpResponse> read_failure_response(const beast::error_code& error) {
    if (error == beast::http::error::body_limit) {
        return plain_text_response(beast::http::status::payload_too_large,
                                   "Failed to buffer the request body: length limit exceeded", 11);
    }
    const auto& http_category =
        beast::http::make_error_code(beast::http::error::body_limit).category();
    if (error.category() == http_category && error != beast::http::error::end_of_stream &&
        error != beast::http::error::partial_message) {
        return plain_text_response(beast::http::status::bad_request,
                                   fmt::format("Bad request: {}", error.message()), 11);
    }
    return std::nullopt;
}

// After a rejection sent before the whole request was read: stop sending, then read and drop what
// the client still sends for a while, so that closing does not reset the connection before the
// client has read the answer.
asio::awaitable<void> linger_close(beast::tcp_stream& stream) {
    beast::error_code error;
    stream.socket().shutdown(tcp::socket::shutdown_send, error);
    std::array<char, 16 * 1024> sink{};
    std::size_t dropped = 0;
    stream.expires_after(kLingerTime);
    while (!error && dropped < kLingerBytes) {
        auto [read_error, count] = co_await stream.async_read_some(
            asio::buffer(sink), asio::as_tuple(asio::use_awaitable));
        error = read_error;
        dropped += count;
    }
}

using RequestParser = beast::http::request_parser<beast::http::string_body>;

asio::awaitable<beast::error_code> read_head(Connection& connection, beast::flat_buffer& buffer,
                                             RequestParser& parser) {
    connection.head_limit->begin_head();
    auto [error, read] = co_await beast::http::async_read_header(
        connection.stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
    connection.head_limit->end_head();
    co_return error;
}

// Parses what the buffer already holds of the request's body, which mostly came with its head:
// reading it through the stream would hand the finished read back through the executor, a
// wake-up of another thread. Leaves the rest, if any, to be read.
beast::error_code parse_buffered(beast::flat_buffer& buffer, RequestParser& parser) {
    parser.eager(true);
    beast::error_code error;
    while (!parser.is_done() && buffer.size() > 0) {
        buffer.consume(parser.put(buffer.data(), error));
        if (error == beast::http::error::need_more) {
            return {};
        }
        if (error) {
            return error;
        }
    }
    return {};
}

// Answers a request that could not be read whole, when there is anything to answer.
asio::awaitable<void> answer_read_failure(beast::tcp_stream& stream,
                                          const beast::error_code& error) {
    if (auto rejection = read_failure_response(error)) {
        if (co_await write_response(stream, std::move(*rejection), false)) {
            co_await linger_close(stream);
        }
    }
}

// Serves one request; false when the connection is to end.
asio::awaitable<bool> serve_request(Connection& connection, beast::flat_buffer& buffer,
                                    Served& served) {
    beast::tcp_stream& stream = connection.stream;
    RequestParser parser;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(kMaxBodyBytes);
    if (const auto error = co_await read_head(connection, buffer, parser)) {
        co_await answer_read_failure(stream, error);
        co_return false;
    }
    const EndpointContext context = served.endpoint();
    if (!connection.proven && context.server.authorizes(parser.get().base())) {
        connection.proven = true;
        served.unproven.remove(connection.ticket);
    }
    const bool keep_alive = parser.get().keep_alive();
    if (auto answer = answer_from_head(context, parser.get().base())) {
        // A body left unread ends the connection.
        const bool reusable = keep_alive && parser.is_done();
        if (!co_await write_response(stream, std::move(*answer), reusable)) {
            co_return false;
        }
        if (!parser.is_done()) {
            co_await linger_close(stream);
        }
        co_return reusable;
    }
    beast::error_code error = parse_buffered(buffer, parser);
    if (!error && !parser.is_done()) {
        stream.expires_after(kBodyTimeout);
        auto [read_error, read] = co_await beast::http::async_read(
            stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
        error = read_error;
    }
    if (error) {
        co_await answer_read_failure(stream, error);
        co_return false;
    }
    // A tool call may take as long as it needs.
    stream.expires_never();
    HttpRequest request = parser.release();
    ResponseWriter writer(stream.socket(), keep_alive);
    co_await handle_http_mcp(context, std::move(request), writer);
    co_return co_await writer.finish(stream) && keep_alive;
}

asio::awaitable<void> serve_connection(tcp::socket socket, std::shared_ptr<Served> served) {
    const auto connection = std::make_shared<Connection>(std::move(socket));
    connection->ticket = list_unproven(served->unproven, connection);
    connection->head_limit = HeadLimit::start(
        connection->stream.get_executor(), kHeadTimeout, [weak = std::weak_ptr(connection)] {
            if (auto live = weak.lock()) {
                live->stream.close();
            }
        });
    beast::flat_buffer buffer;
    while (co_await serve_request(*connection, buffer, *served)) {
    }
    served->unproven.remove(connection->ticket);
    beast::error_code ignored;
    connection->stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

bool is_transient_accept_error(const beast::error_code& error) {
    return error == asio::error::no_descriptors || error == asio::error::connection_aborted ||
           error == asio::error::no_buffer_space || error == asio::error::no_memory;
}

// Accepts until the acceptor fails for good; answers that error.
asio::awaitable<beast::error_code> accept_loop(tcp::acceptor& acceptor,
                                               std::shared_ptr<Served> served) {
    const auto executor = co_await asio::this_coro::executor;
    while (true) {
        tcp::socket socket(asio::make_strand(executor));
        auto [error] = co_await acceptor.async_accept(socket, asio::as_tuple(asio::use_awaitable));
        if (error) {
            if (!is_transient_accept_error(error)) {
                co_return error;
            }
            asio::steady_timer pause(executor, kAcceptRetryDelay);
            co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
            continue;
        }
        const auto strand = socket.get_executor();
        asio::co_spawn(strand, serve_connection(std::move(socket), served), asio::detached);
    }
}

} // namespace

Result<tcp::acceptor> bind_local_mcp_listener(const asio::any_io_executor& executor,
                                              std::string_view host, std::uint16_t port) {
    const std::string address = fmt::format("{}:{}", host, port);
    beast::error_code error;
    const auto ip = asio::ip::make_address(std::string(host), error);
    if (error) {
        return fail(
            fmt::format("Failed to bind local MCP server on {}: {}", address, error.message()));
    }
    auto bound = platform::net::listen_on(executor, tcp::endpoint(ip, port), error);
    if (!error) {
        return bound;
    }
    if (error != asio::error::address_in_use) {
        return fail(
            fmt::format("Failed to bind local MCP server on {}: {}", address, error.message()));
    }
    TARN_LOG_WARN(kLogTarget,
                  "[mcp-server] {} is already in use; falling back to an ephemeral localhost port",
                  address);
    auto fallback = platform::net::listen_on(
        executor, tcp::endpoint(asio::ip::address_v4::loopback(), 0), error);
    if (error) {
        return fail(
            fmt::format("Failed to bind local MCP server on {} or an ephemeral localhost port: {}",
                        address, error.message()));
    }
    return fallback;
}

asio::awaitable<void> start_mcp_server(std::shared_ptr<LocalMcpServerState> state,
                                       tools::ToolContext tools) {
    const auto executor = co_await asio::this_coro::executor;
    auto acceptor = bind_local_mcp_listener(executor, state->host(), state->port());
    if (!acceptor) {
        TARN_LOG_ERROR(kLogTarget, "[mcp-server] {}", acceptor.error());
        state->mark_failed(std::move(acceptor.error()));
        co_return;
    }
    beast::error_code error;
    const auto local = acceptor->local_endpoint(error);
    const std::uint16_t bound_port = error ? state->port() : local.port();
    state->mark_running(bound_port);
    TARN_LOG_INFO(kLogTarget, "[mcp-server] listening on http://{}:{}{}", state->host(), bound_port,
                  kMcpPath);
    auto served = std::make_shared<Served>(state, std::move(tools));
    const beast::error_code stopped = co_await accept_loop(*acceptor, served);
    std::string message = fmt::format("Local MCP server stopped: {}", stopped.message());
    TARN_LOG_ERROR(kLogTarget, "[mcp-server] {}", message);
    state->mark_failed(std::move(message));
}

void ensure_started(const std::shared_ptr<LocalMcpServerState>& state,
                    const tools::ToolContext& tools) {
    if (!state->begin_start()) {
        return;
    }
    auto serve = [](std::shared_ptr<LocalMcpServerState> state,
                    tools::ToolContext tools) -> asio::awaitable<void> {
        co_await start_mcp_server(state, std::move(tools));
        state->end_start();
    };
    tools.runtime.spawn(serve(state, tools));
}

} // namespace tarn::mcp::server
