/*
 * Waits on loopback for one HTTP callback and hands its result to a shared PairingOutcome. bind
 * opens the acceptor; start then spawns two coroutines on its strand, one accepting connections
 * and one counting down the lifetime. Each accepted socket is served on a strand of its own, where
 * exchange reads one request, checks it step by step and answers with a status. A successful
 * delivery, the time limit, a fatal accept error or stop closes the acceptor, which ends the
 * accept loop.
 */
#include "remote/pairing/callback_listener.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "platform/http/media_type.hpp"
#include "platform/json/strict_parse.hpp"
#include "platform/log/logger.hpp"
#include "platform/net/listen.hpp"
#include "remote/pairing/log.hpp"

namespace tarn::remote::pairing {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Completions yield their error code in a tuple instead of throwing, so each await below must look
// at it or drop it knowingly.
constexpr auto kOnTheStrand = asio::as_tuple(asio::use_awaitable);
constexpr std::uint32_t kHeaderLimit = 8 * 1024;
constexpr std::uint64_t kBodyLimit = 64 * 1024;
constexpr auto kExchangeTimeout = std::chrono::seconds(10);

// Accepts "application/json" and suffixed types such as "application/problem+json"; "text/json"
// fails both tests.
bool is_json_media_type(std::string_view content_type) {
    const std::string type = platform::http::media_type(content_type);
    return type == "application/json" ||
           (type.starts_with("application/") && type.ends_with("+json"));
}

// Sends an empty response marked as the connection's last, then shuts down the sending side so
// that the peer sees the end. Write errors are dropped because the exchange is over either way.
asio::awaitable<void> answer(beast::tcp_stream& stream, http::status status, unsigned version) {
    http::response<http::string_body> response(status, version);
    if (status == http::status::method_not_allowed) {
        response.set(http::field::allow, "POST");
    }
    response.keep_alive(false);
    response.prepare_payload();
    stream.expires_after(kExchangeTimeout);
    co_await http::async_write(stream, response, kOnTheStrand);
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

} // namespace

Result<std::shared_ptr<CallbackListener>>
CallbackListener::bind(const asio::any_io_executor& executor, std::string expected_state,
                       std::shared_ptr<PairingOutcome> outcome) {
    beast::error_code error;
    // Port 0 lets the system choose, so the real port is known only after local_endpoint has been
    // read.
    auto acceptor = platform::net::listen_on(
        asio::make_strand(executor), tcp::endpoint(asio::ip::address_v4::loopback(), 0), error);
    tcp::endpoint local;
    if (!error) {
        local = acceptor.local_endpoint(error);
    }
    if (error) {
        return fail(error.message());
    }
    return std::make_shared<CallbackListener>(executor, std::move(acceptor), local.port(),
                                              std::move(expected_state), std::move(outcome));
}

// lifetime_ takes its executor from acceptor_, so acceptor_ must stay declared before it in the
// class.
CallbackListener::CallbackListener(asio::any_io_executor executor, tcp::acceptor acceptor,
                                   std::uint16_t port, std::string expected_state,
                                   std::shared_ptr<PairingOutcome> outcome)
    : executor_(std::move(executor)), acceptor_(std::move(acceptor)),
      lifetime_(acceptor_.get_executor()), port_(port), expected_state_(std::move(expected_state)),
      outcome_(std::move(outcome)) {}

// The object must already be owned by a shared_ptr, since both coroutines call shared_from_this.
// Sharing the acceptor's strand keeps them from touching acceptor_ and lifetime_ at the same time.
void CallbackListener::start(std::chrono::milliseconds lifetime) {
    asio::co_spawn(acceptor_.get_executor(), accept_loop(), asio::detached);
    asio::co_spawn(acceptor_.get_executor(), expire(lifetime), asio::detached);
}

void CallbackListener::stop() {
    // The caller may be on another strand, as exchange is, so closing is posted to the acceptor's
    // strand. The captured self keeps the listener alive until that runs.
    asio::post(acceptor_.get_executor(), [self = shared_from_this()] {
        beast::error_code ignored;
        self->acceptor_.close(ignored);
        self->lifetime_.cancel();
    });
}

asio::awaitable<void> CallbackListener::expire(std::chrono::milliseconds lifetime) {
    const auto self = shared_from_this();
    lifetime_.expires_after(lifetime);
    auto [error] = co_await lifetime_.async_wait(kOnTheStrand);
    // The timer may have fired just before stop ran, leaving a wait without error; the closed
    // acceptor then shows that the session is already over.
    if (!error && acceptor_.is_open()) {
        outcome_->deliver(fail(std::string(kExpired)));
        beast::error_code ignored;
        acceptor_.close(ignored);
    }
}

asio::awaitable<void> CallbackListener::accept_loop() {
    const auto self = shared_from_this();
    while (acceptor_.is_open()) {
        tcp::socket socket(asio::make_strand(executor_));
        auto [error] = co_await acceptor_.async_accept(socket, kOnTheStrand);
        // Closing the acceptor aborts a pending accept. The is_open test also catches an accept
        // that had completed before the close but resumes after it.
        if (error == asio::error::operation_aborted || !acceptor_.is_open()) {
            co_return;
        }
        // A peer that gives up before being accepted must not end the session.
        if (error == asio::error::no_descriptors || error == asio::error::connection_aborted) {
            continue;
        }
        if (error) {
            // Delivering the failure wakes a waiting finish call at once instead of leaving it to
            // run into its time limit.
            outcome_->deliver(
                fail("The Trellin connection listener stopped unexpectedly: " + error.message()));
            beast::error_code ignored;
            acceptor_.close(ignored);
            co_return;
        }
        // Read before the socket is moved: function arguments have no fixed evaluation order, so
        // get_executor inside the call could see a moved-from socket.
        const auto strand = socket.get_executor();
        asio::co_spawn(strand, serve(self, std::move(socket)), asio::detached);
    }
}

asio::awaitable<void> CallbackListener::serve(std::shared_ptr<CallbackListener> self,
                                              tcp::socket socket) {
    beast::error_code error;
    const auto peer = socket.remote_endpoint(error);
    if (error || !peer.address().is_loopback()) {
        co_return;
    }
    auto stream = std::make_shared<beast::tcp_stream>(std::move(socket));
    // The registered callback holds the stream weakly, so it does not prolong the connection, and
    // it closes the stream on the stream's own strand, where the exchange runs.
    const auto ticket =
        self->open_.add([weak = std::weak_ptr(stream), strand = stream->get_executor()] {
            asio::post(strand, [weak] {
                if (auto stream = weak.lock()) {
                    stream->close();
                }
            });
        });
    co_await self->exchange(*stream);
    self->open_.remove(ticket);
}

asio::awaitable<void> CallbackListener::exchange(beast::tcp_stream& stream) {
    beast::flat_buffer buffer;
    http::request_parser<http::string_body> parser;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(kBodyLimit);
    stream.expires_after(kExchangeTimeout);
    auto [read_error, read] = co_await http::async_read(stream, buffer, parser, kOnTheStrand);
    // An oversized body is answered as HTTP/1.1 (11), without relying on a request that was not
    // fully read. Other read errors, including a timeout or headers over 8 KiB, end the connection
    // unanswered.
    if (read_error == http::error::body_limit) {
        co_await answer(stream, http::status::payload_too_large, 11);
        co_return;
    }
    if (read_error) {
        co_return;
    }
    const auto& request = parser.get();
    const unsigned version = request.version();
    const std::string_view target = request.target();
    // The query is ignored: "/trellin-pairing?x=1" is cut at index 16 and matches. Without a "?",
    // find returns npos and the whole target is compared.
    if (target.substr(0, target.find('?')) != kCallbackPath) {
        co_await answer(stream, http::status::not_found, version);
        co_return;
    }
    if (request.method() != http::verb::post) {
        co_await answer(stream, http::status::method_not_allowed, version);
        co_return;
    }
    if (!is_json_media_type(request[http::field::content_type])) {
        co_await answer(stream, http::status::unsupported_media_type, version);
        co_return;
    }
    // Parsing separately from read_body keeps two cases apart: malformed JSON gets 400, while JSON
    // that does not fit the callback record gets 422.
    if (!json::parse_bounded(request.body())) {
        co_await answer(stream, http::status::bad_request, version);
        co_return;
    }
    auto callback = read_body<TrellinPairingCallback>(request.body());
    if (!callback) {
        co_await answer(stream, http::status::unprocessable_entity, version);
        co_return;
    }
    // Two results are nested here. An outer failure means the callback is not accepted, and the
    // session goes on waiting; an inner failure is a denial, which is a final outcome and is
    // delivered.
    auto outcome = parse_pairing_callback(*callback, expected_state_);
    if (!outcome) {
        TARN_LOG_WARN(kLogTarget, "[trellin] pairing callback rejected request_id={}",
                      callback->request_id);
        co_await answer(stream, http::status::bad_request, version);
        co_return;
    }
    // Must be read before the outcome is moved into deliver.
    const bool approved = outcome->has_value();
    if (!outcome_->deliver(std::move(*outcome))) {
        TARN_LOG_WARN(kLogTarget,
                      "[trellin] pairing callback arrived after session ended request_id={}",
                      callback->request_id);
        co_await answer(stream, http::status::gone, version);
        co_return;
    }
    TARN_LOG_INFO(kLogTarget, "[trellin] pairing callback {} request_id={}",
                  approved ? "approved" : "denied", callback->request_id);
    // This closes the acceptor, not the current stream, so the 204 can still be sent.
    stop();
    co_await answer(stream, http::status::no_content, version);
}

} // namespace tarn::remote::pairing
