/*
 * Opens a WebSocket connection as a client, from URL text to a stream ready for messages.
 * read_target turns the URL into the values needed on the wire, then an Opening runs the steps in
 * a fixed order: connect, the TLS handshake for wss, and the HTTP upgrade. Each step needs the one
 * before it to have succeeded and works on a deeper or outer layer of the same socket. Failures
 * carry the stage they happened in and are worded by the caller's describe function.
 */
#include "platform/websocket/open.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <fmt/format.h>

#include "platform/try.hpp"
#include "platform/url/url.hpp"

namespace tarn::platform::websocket {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ws = beast::websocket;
using tcp = asio::ip::tcp;
using Stage = OpenFailure::Stage;

// Completion results arrive as a tuple with the error code first, so a network error is a value to
// inspect and not an exception.
constexpr auto kOnTheStrand = asio::as_tuple(asio::use_awaitable);

struct Target {
    bool tls = false;
    std::string host;
    std::uint16_t port = 0;
    std::string path_and_query;
};

std::optional<OpenFailure> read_target(const std::string& text, Target& target) {
    const auto url = url::parse(text);
    if (!url) {
        return OpenFailure{Stage::Unreadable, {}, 0, {}};
    }
    if (url->scheme != "ws" && url->scheme != "wss") {
        return OpenFailure{Stage::Scheme, {}, 0, {}};
    }
    if (!url->host || url->host->empty()) {
        return OpenFailure{Stage::NoHost, {}, 0, {}};
    }
    target.tls = url->scheme == "wss";
    target.host = *url->host;
    // A bracketed IPv6 host is resolved without its brackets.
    if (target.host.size() > 2 && target.host.front() == '[') {
        target.host = target.host.substr(1, target.host.size() - 2);
    }
    // The parser drops a port equal to the scheme's default, so it is put back here for the
    // connection.
    target.port = url->port.value_or(target.tls ? 443 : 80);
    // The segments are already escaped and go out as they are. The fragment is left out, as it is
    // not part of an HTTP request.
    for (const auto& segment : url->path) {
        target.path_and_query += "/" + segment;
    }
    if (target.path_and_query.empty()) {
        target.path_and_query = "/";
    }
    if (url->query) {
        target.path_and_query += "?" + *url->query;
    }
    return std::nullopt;
}

// Holds references only, so the target and the options must outlive it and each coroutine started
// from it.
class Opening {
public:
    Opening(const Target& target, const OpenOptions& options)
        : target_(target), options_(options) {}

    Status failed(Stage stage, boost::system::error_code error = {}, unsigned status = 0) const {
        return fail(options_.describe(OpenFailure{stage, error, status, target_.host}));
    }

    // Sets a deadline for the operations that follow on this stream. With no step_timeout none is
    // set.
    void limit(beast::tcp_stream& stream) const {
        if (options_.step_timeout) {
            stream.expires_after(*options_.step_timeout);
        }
    }

    asio::awaitable<Status> connect(beast::tcp_stream& stream) const {
        tcp::resolver resolver(stream.get_executor());
        auto [resolve_error, endpoints] = co_await resolver.async_resolve(
            target_.host, std::to_string(target_.port), kOnTheStrand);
        // A lookup may succeed with no addresses; then the failure carries an empty error code.
        if (resolve_error || endpoints.empty()) {
            co_return failed(Stage::Resolve, resolve_error);
        }
        limit(stream);
        auto [connect_error, endpoint] = co_await stream.async_connect(endpoints, kOnTheStrand);
        // The deadline would otherwise stay armed and cut off later work on the same stream.
        stream.expires_never();
        if (connect_error) {
            co_return failed(Stage::Connect, connect_error);
        }
        co_return Status{};
    }

    asio::awaitable<Status> secure(beast::ssl_stream<beast::tcp_stream>& tls) const {
        // The server name travels in the first handshake message, so it must be set before
        // async_handshake.
        if (!SSL_set_tlsext_host_name(tls.native_handle(), target_.host.c_str())) {
            co_return failed(Stage::Tls);
        }
        // Verifying the peer covers only the certificate chain; this callback adds the check that
        // the certificate was issued for this host.
        tls.set_verify_callback(asio::ssl::host_name_verification(target_.host));
        // Deadlines belong to the TCP stream beneath the TLS layer.
        limit(beast::get_lowest_layer(tls));
        auto [error] = co_await tls.async_handshake(asio::ssl::stream_base::client, kOnTheStrand);
        // The WebSocket layer keeps its own timeouts, so the TCP stream's deadline must be off
        // before the upgrade.
        beast::get_lowest_layer(tls).expires_never();
        if (error) {
            co_return failed(Stage::Tls, error);
        }
        co_return Status{};
    }

    template <class Stream> asio::awaitable<Status> upgrade(Stream& socket) const {
        socket.read_message_max(options_.max_message_bytes);
        if (options_.step_timeout) {
            // Starts from Beast's suggested client settings so that only the handshake limit
            // changes.
            auto timeouts = ws::stream_base::timeout::suggested(beast::role_type::client);
            timeouts.handshake_timeout = *options_.step_timeout;
            socket.set_option(timeouts);
        }
        if (!options_.user_agent) {
            // The decorator runs on the upgrade request before it is sent, which makes this the
            // place to remove a header.
            socket.set_option(ws::stream_base::decorator([](ws::request_type& request) {
                request.erase(beast::http::field::user_agent);
            }));
        }
        // The port goes into the Host header only when it is not the default: ws on port 8080
        // sends "h:8080", on port 80 just "h".
        const bool default_port = target_.port == (target_.tls ? 443 : 80);
        const std::string host =
            default_port ? target_.host : fmt::format("{}:{}", target_.host, target_.port);
        ws::response_type response;
        auto [error] = co_await socket.async_handshake(response, host, target_.path_and_query,
                                                       kOnTheStrand);
        if (!error) {
            co_return Status{};
        }
        // The server answered with ordinary HTTP, so its status is passed on: a 403 reply is
        // reported as Declined with 403. Other errors have no useful status and count as Upgrade.
        if (error == ws::error::upgrade_declined && response.result_int() != 101) {
            co_return failed(Stage::Declined, error, response.result_int());
        }
        co_return failed(Stage::Upgrade, error);
    }

private:
    const Target& target_;
    const OpenOptions& options_;
};

// Built on first use and then shared by the TLS connections; initialization of a local static is
// thread-safe. verify_peer makes the handshake fail when the certificate is not accepted against
// the default certificate authorities.
asio::ssl::context& tls_context() {
    static asio::ssl::context context = [] {
        asio::ssl::context made(asio::ssl::context::tls_client);
        made.set_default_verify_paths();
        made.set_verify_mode(asio::ssl::verify_peer);
        return made;
    }();
    return context;
}

} // namespace

// The parameters are references and the coroutine does not start until awaited, so the caller must
// keep the arguments alive until it finishes.
asio::awaitable<Result<OpenedStream>> open(const asio::any_io_executor& executor,
                                           const std::string& url, const OpenOptions& options) {
    Target target;
    if (const auto unreadable = read_target(url, target)) {
        co_return fail(options.describe(*unreadable));
    }
    const Opening opening(target, options);
    if (!target.tls) {
        auto socket = std::make_unique<PlainStream>(executor);
        TARN_CO_CHECK(co_await opening.connect(beast::get_lowest_layer(*socket)));
        TARN_CO_CHECK(co_await opening.upgrade(*socket));
        co_return OpenedStream(std::move(socket));
    }
    auto socket = std::make_unique<TlsStream>(executor, tls_context());
    TARN_CO_CHECK(co_await opening.connect(beast::get_lowest_layer(*socket)));
    // TLS runs on the layer below the WebSocket and must be in place before the upgrade request is
    // written through it.
    TARN_CO_CHECK(co_await opening.secure(socket->next_layer()));
    TARN_CO_CHECK(co_await opening.upgrade(*socket));
    co_return OpenedStream(std::move(socket));
}

} // namespace tarn::platform::websocket
