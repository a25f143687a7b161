#include "remote/direct/client.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <fmt/format.h>

#include "platform/http/status_text.hpp"
#include "platform/url/url.hpp"
#include "remote/direct/link.hpp"

namespace tarn::remote::direct {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

constexpr auto kOnTheStrand = asio::as_tuple(asio::use_awaitable);

struct Target {
    bool tls = false;
    std::string host;
    std::uint16_t port = 0;
    std::string path_and_query;
};

Result<Target> read_target(const std::string& text) {
    const auto url = platform::url::parse(text);
    if (!url) {
        return fail("HTTP format error: invalid URL");
    }
    if (url->scheme != "ws" && url->scheme != "wss") {
        return fail("URL error: URL scheme not supported");
    }
    if (!url->host || url->host->empty()) {
        return fail("URL error: No host name in the URL");
    }
    Target target;
    target.tls = url->scheme == "wss";
    target.host = *url->host;
    // A bracketed IPv6 host is resolved without its brackets.
    if (target.host.size() > 2 && target.host.front() == '[') {
        target.host = target.host.substr(1, target.host.size() - 2);
    }
    target.port = url->port.value_or(target.tls ? 443 : 80);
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

asio::awaitable<Status> connect_tcp(beast::tcp_stream& stream, const Target& target) {
    tcp::resolver resolver(stream.get_executor());
    const std::string port = std::to_string(target.port);
    auto [resolve_error, endpoints] =
        co_await resolver.async_resolve(target.host, port, kOnTheStrand);
    if (resolve_error || endpoints.empty()) {
        co_return fail("IO error: could not resolve to any address");
    }
    auto [connect_error, endpoint] = co_await stream.async_connect(endpoints, kOnTheStrand);
    if (connect_error) {
        co_return fail("IO error: " + connect_error.message());
    }
    co_return Status{};
}

template <class Socket> asio::awaitable<Status> handshake(Socket& socket, const Target& target) {
    socket.read_message_max(kMaxMessageBytes);
    // Only the headers the handshake needs.
    socket.set_option(websocket::stream_base::decorator(
        [](websocket::request_type& request) { request.erase(beast::http::field::user_agent); }));
    const bool default_port = target.port == (target.tls ? 443 : 80);
    const std::string host =
        default_port ? target.host : fmt::format("{}:{}", target.host, target.port);
    websocket::response_type response;
    auto [error] =
        co_await socket.async_handshake(response, host, target.path_and_query, kOnTheStrand);
    if (!error) {
        co_return Status{};
    }
    if (error == websocket::error::upgrade_declined && response.result_int() != 101) {
        co_return fail(fmt::format("HTTP error: {} {}", response.result_int(),
                                   platform::http::reason_phrase(response.result_int())));
    }
    if (error.category() == asio::error::get_system_category() || error == asio::error::eof ||
        error == beast::error::timeout) {
        co_return fail("IO error: " + error.message());
    }
    co_return fail("WebSocket protocol error: " + error.message());
}

asio::awaitable<Result<std::shared_ptr<LinkSocket>>> open_plain(const asio::any_io_executor& strand,
                                                                const Target& target) {
    auto socket = std::make_unique<PlainWebSocket>(strand);
    TARN_CO_CHECK(co_await connect_tcp(beast::get_lowest_layer(*socket), target));
    TARN_CO_CHECK(co_await handshake(*socket, target));
    co_return make_link_socket(std::move(socket));
}

asio::ssl::context& tls_context() {
    static asio::ssl::context context = [] {
        asio::ssl::context made(asio::ssl::context::tls_client);
        made.set_default_verify_paths();
        made.set_verify_mode(asio::ssl::verify_peer);
        return made;
    }();
    return context;
}

asio::awaitable<Result<std::shared_ptr<LinkSocket>>> open_tls(const asio::any_io_executor& strand,
                                                              const Target& target) {
    auto socket = std::make_unique<TlsWebSocket>(strand, tls_context());
    auto& tls = socket->next_layer();
    TARN_CO_CHECK(co_await connect_tcp(beast::get_lowest_layer(tls), target));
    if (!SSL_set_tlsext_host_name(tls.native_handle(), target.host.c_str())) {
        co_return fail("IO error: cannot set the TLS server name");
    }
    tls.set_verify_callback(asio::ssl::host_name_verification(target.host));
    auto [tls_error] = co_await tls.async_handshake(asio::ssl::stream_base::client, kOnTheStrand);
    if (tls_error) {
        co_return fail("IO error: " + tls_error.message());
    }
    TARN_CO_CHECK(co_await handshake(*socket, target));
    co_return make_link_socket(std::move(socket));
}

} // namespace

asio::awaitable<Result<std::shared_ptr<LinkSocket>>> open_link(asio::any_io_executor executor,
                                                               std::string url) {
    TARN_CO_TRY(target, read_target(url));
    const asio::any_io_executor strand = asio::make_strand(executor);
    if (target.tls) {
        co_return co_await open_tls(strand, target);
    }
    co_return co_await open_plain(strand, target);
}

asio::awaitable<Result<std::uint64_t>> connect_client(RemoteDirectState& state,
                                                      asio::any_io_executor executor,
                                                      EventSink emit, std::string url) {
    auto socket = co_await open_link(std::move(executor), std::move(url));
    if (!socket) {
        co_return fail("The computer could not be reached: " + socket.error());
    }
    const std::uint64_t id = state.client_ids.fetch_add(1) + 1;
    run_link(std::move(*socket), id,
             LinkContext{state.client_connections, std::move(emit), &kClientEvents}, false);
    co_return id;
}

} // namespace tarn::remote::direct
