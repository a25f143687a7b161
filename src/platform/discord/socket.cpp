#include "platform/discord/socket.hpp"

#include <chrono>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <fmt/format.h>

#include "platform/runtime/async_mutex.hpp"
#include "platform/url/url.hpp"

namespace tarn::platform::discord {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

constexpr auto kOnTheStrand = asio::as_tuple(asio::use_awaitable);
constexpr std::chrono::seconds kConnectTimeout{10};
constexpr std::chrono::seconds kHandshakeTimeout{10};

struct Target {
    bool tls = false;
    std::string host;
    std::string port;
    std::string path_and_query;
};

Result<Target> read_target(const std::string& text) {
    auto url = platform::url::parse(text);
    if (!url || (url->scheme != "ws" && url->scheme != "wss") || !url->host || url->host->empty()) {
        return fail("not a ws:// or wss:// address");
    }
    Target target;
    target.tls = url->scheme == "wss";
    target.host = *url->host;
    target.port = url->port ? std::to_string(*url->port) : (target.tls ? "443" : "80");
    for (const auto& segment : url->path) {
        target.path_and_query += "/" + segment;
    }
    if (target.path_and_query.empty()) {
        target.path_and_query = "/";
    }
    if (url->query) {
        target.path_and_query += "?" + *url->query;
    }
    return target;
}

template <class Next> class BeastSocket final : public GatewaySocket {
public:
    template <class... Args>
    BeastSocket(asio::any_io_executor executor, Args&&... args)
        : ws_(std::forward<Args>(args)...), write_lock_(std::move(executor)) {}

    websocket::stream<Next>& stream() { return ws_; }

    asio::awaitable<Result<std::string>> read() override {
        beast::flat_buffer buffer;
        auto [error, size] = co_await ws_.async_read(buffer, kOnTheStrand);
        if (error) {
            if (error == websocket::error::closed) {
                closed_with_ = ws_.reason().code;
                closed_reason_ = std::string(ws_.reason().reason.c_str());
            }
            if (error == websocket::error::message_too_big) {
                co_return fail(std::string(kMessageTooBig));
            }
            if (error == asio::error::eof || error == asio::ssl::error::stream_truncated) {
                co_return fail(std::string(kStreamEnded));
            }
            co_return fail(error.message());
        }
        co_return beast::buffers_to_string(buffer.data());
    }

    asio::awaitable<Status> write(const std::string& text) override {
        auto turn = co_await write_lock_.lock();
        auto [error, size] = co_await ws_.async_write(asio::buffer(text), kOnTheStrand);
        if (error) {
            co_return fail(error.message());
        }
        co_return Status{};
    }

    asio::awaitable<void> close(std::uint16_t code) override {
        auto turn = co_await write_lock_.lock();
        if (ws_.is_open()) {
            const websocket::close_reason reason(code);
            auto [error] = co_await ws_.async_close(reason, kOnTheStrand);
            if (error) {
                abort();
            }
        }
    }

    void abort() override {
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }

    std::optional<std::uint16_t> peer_close_code() const override { return closed_with_; }
    std::string peer_close_reason() const override { return closed_reason_; }

private:
    websocket::stream<Next> ws_;
    runtime::AsyncMutex<int> write_lock_;
    std::optional<std::uint16_t> closed_with_;
    std::string closed_reason_;
};

using PlainSocket = BeastSocket<beast::tcp_stream>;
using TlsSocket = BeastSocket<beast::ssl_stream<beast::tcp_stream>>;

asio::awaitable<Status> connect_tcp(beast::tcp_stream& tcp, const Target& target) {
    tcp::resolver resolver(tcp.get_executor());
    auto [resolve_error, endpoints] =
        co_await resolver.async_resolve(target.host, target.port, kOnTheStrand);
    if (resolve_error) {
        co_return fail("cannot resolve " + target.host + ": " + resolve_error.message());
    }
    tcp.expires_after(kConnectTimeout);
    auto [connect_error, endpoint] = co_await tcp.async_connect(endpoints, kOnTheStrand);
    if (connect_error) {
        co_return fail("cannot connect to " + target.host + ": " + connect_error.message());
    }
    tcp.expires_never();
    co_return Status{};
}

template <class Socket>
asio::awaitable<Status> handshake(Socket& socket, const Target& target,
                                  std::size_t max_frame_bytes) {
    auto& ws = socket.stream();
    websocket::stream_base::timeout timeouts =
        websocket::stream_base::timeout::suggested(beast::role_type::client);
    timeouts.handshake_timeout = kHandshakeTimeout;
    ws.set_option(timeouts);
    ws.read_message_max(max_frame_bytes);
    const std::string host = target.host + ":" + target.port;
    auto [error] = co_await ws.async_handshake(host, target.path_and_query, kOnTheStrand);
    if (error) {
        co_return fail("websocket handshake failed: " + error.message());
    }
    co_return Status{};
}

asio::awaitable<Result<std::shared_ptr<GatewaySocket>>>
open_plain(const asio::any_io_executor& executor, const Target& target,
           std::size_t max_frame_bytes) {
    auto socket = std::make_shared<PlainSocket>(executor, executor);
    if (auto connected = co_await connect_tcp(beast::get_lowest_layer(socket->stream()), target);
        !connected) {
        co_return fail(connected.error());
    }
    if (auto shaken = co_await handshake(*socket, target, max_frame_bytes); !shaken) {
        co_return fail(shaken.error());
    }
    co_return std::shared_ptr<GatewaySocket>(std::move(socket));
}

asio::awaitable<Result<std::shared_ptr<GatewaySocket>>>
open_tls(const asio::any_io_executor& executor, const Target& target, std::size_t max_frame_bytes) {
    static asio::ssl::context context = [] {
        asio::ssl::context made(asio::ssl::context::tls_client);
        made.set_default_verify_paths();
        made.set_verify_mode(asio::ssl::verify_peer);
        return made;
    }();
    auto socket = std::make_shared<TlsSocket>(executor, executor, context);
    auto& tls = socket->stream().next_layer();
    if (auto connected = co_await connect_tcp(beast::get_lowest_layer(tls), target); !connected) {
        co_return fail(connected.error());
    }
    if (!SSL_set_tlsext_host_name(tls.native_handle(), target.host.c_str())) {
        co_return fail("cannot set the TLS server name");
    }
    tls.set_verify_callback(asio::ssl::host_name_verification(target.host));
    beast::get_lowest_layer(tls).expires_after(kHandshakeTimeout);
    auto [tls_error] = co_await tls.async_handshake(asio::ssl::stream_base::client, kOnTheStrand);
    if (tls_error) {
        co_return fail("TLS handshake failed: " + tls_error.message());
    }
    beast::get_lowest_layer(tls).expires_never();
    if (auto shaken = co_await handshake(*socket, target, max_frame_bytes); !shaken) {
        co_return fail(shaken.error());
    }
    co_return std::shared_ptr<GatewaySocket>(std::move(socket));
}

} // namespace

asio::awaitable<Result<std::shared_ptr<GatewaySocket>>>
GatewaySocket::open(const asio::any_io_executor& executor, const std::string& url,
                    std::size_t max_frame_bytes) {
    auto target = read_target(url);
    if (!target) {
        co_return fail(fmt::format("invalid gateway address: {}", target.error()));
    }
    if (target->tls) {
        co_return co_await open_tls(executor, *target, max_frame_bytes);
    }
    co_return co_await open_plain(executor, *target, max_frame_bytes);
}

} // namespace tarn::platform::discord
