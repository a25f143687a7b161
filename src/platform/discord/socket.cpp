/*
 * Opens the gateway connection and wraps the stream it gets, plain or TLS, in one class template,
 * so callers hold a GatewaySocket without knowing which kind it is. Network errors come back as
 * values: reads and writes turn an error code into text, and a failed opening is put into words by
 * stage. Writes and the closing handshake take turns on one lock, while reads take none. The
 * peer's close code and reason are recorded by the read that meets the close, so they are there
 * only after such a read.
 */
#include "platform/discord/socket.hpp"

#include <chrono>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <fmt/format.h>

#include "platform/runtime/async_mutex.hpp"
#include "platform/try.hpp"
#include "platform/websocket/open.hpp"

namespace tarn::platform::discord {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;

// Hands the error code back in a tuple instead of throwing it out of co_await, which is why
// callers unpack results with a structured binding.
constexpr auto kOnTheStrand = asio::as_tuple(asio::use_awaitable);
// Each of the connect, the TLS handshake and the websocket handshake.
constexpr std::chrono::seconds kStepTimeout{10};

std::string describe(const websocket::OpenFailure& failure) {
    using Stage = websocket::OpenFailure::Stage;
    const std::string cause = failure.error.message();
    switch (failure.stage) {
    case Stage::Unreadable:
    case Stage::Scheme:
    case Stage::NoHost:
        return "invalid gateway address: not a ws:// or wss:// address";
    case Stage::Resolve:
        return fmt::format("cannot resolve {}: {}", failure.host, cause);
    case Stage::Connect:
        return fmt::format("cannot connect to {}: {}", failure.host, cause);
    case Stage::Tls:
        // A TLS failure without an error code has no cause to append, so it is reported as the
        // server name step.
        return failure.error ? "TLS handshake failed: " + cause : "cannot set the TLS server name";
    case Stage::Declined:
    case Stage::Upgrade:
        break;
    }
    return "websocket handshake failed: " + cause;
}

template <class Stream> class BeastSocket final : public GatewaySocket {
public:
    // ws_ is declared before write_lock_ and so initialised first; the lock must take its executor
    // from ws_, as the parameter has been moved from by then.
    explicit BeastSocket(std::unique_ptr<Stream> stream)
        : ws_(std::move(stream)), write_lock_(ws_->get_executor()) {}

    asio::awaitable<Result<std::string>> read() override {
        beast::flat_buffer buffer;
        auto [error, size] = co_await ws_->async_read(buffer, kOnTheStrand);
        if (error) {
            // Does not return: after recording the close, the read still ends with the error's
            // text below. Any other ending leaves closed_with_ unset.
            if (error == beast::websocket::error::closed) {
                closed_with_ = ws_->reason().code;
                closed_reason_ = std::string(ws_->reason().reason.c_str());
            }
            if (error == beast::websocket::error::message_too_big) {
                co_return fail(std::string(kMessageTooBig));
            }
            // A peer that drops the connection shows up as eof on a plain stream and as
            // stream_truncated on TLS without a proper shutdown; both get one text, so callers
            // compare against a single constant.
            if (error == asio::error::eof || error == asio::ssl::error::stream_truncated) {
                co_return fail(std::string(kStreamEnded));
            }
            co_return fail(error.message());
        }
        co_return beast::buffers_to_string(buffer.data());
    }

    asio::awaitable<Status> write(const std::string& text) override {
        // Held until the coroutine returns, because Beast allows only one write at a time. The
        // buffer made from `text` does not copy it, so the caller's string must live until the
        // write has finished.
        auto turn = co_await write_lock_.lock();
        auto [error, size] = co_await ws_->async_write(asio::buffer(text), kOnTheStrand);
        if (error) {
            co_return fail(error.message());
        }
        co_return Status{};
    }

    asio::awaitable<void> close(std::uint16_t code) override {
        auto turn = co_await write_lock_.lock();
        // Checked after the wait for the lock, since the connection may have ended meanwhile. If
        // the handshake then fails, the socket is dropped so that a pending read still ends.
        if (ws_->is_open()) {
            const beast::websocket::close_reason reason(code);
            auto [error] = co_await ws_->async_close(reason, kOnTheStrand);
            if (error) {
                abort();
            }
        }
    }

    // Takes no lock, so it can cut off a write that is holding it: closing the TCP socket under
    // the TLS and websocket layers makes pending operations complete with an error.
    void abort() override {
        beast::error_code ignored;
        beast::get_lowest_layer(*ws_).socket().close(ignored);
    }

    std::optional<std::uint16_t> peer_close_code() const override { return closed_with_; }
    std::string peer_close_reason() const override { return closed_reason_; }

private:
    std::unique_ptr<Stream> ws_;
    runtime::AsyncMutex<int> write_lock_;
    std::optional<std::uint16_t> closed_with_;
    std::string closed_reason_;
};

} // namespace

asio::awaitable<Result<std::shared_ptr<GatewaySocket>>>
GatewaySocket::open(const asio::any_io_executor& executor, const std::string& url,
                    std::size_t max_frame_bytes, UserAgent user_agent) {
    const websocket::OpenOptions options{.max_message_bytes = max_frame_bytes,
                                         .step_timeout = kStepTimeout,
                                         .user_agent = user_agent == UserAgent::Sent,
                                         .describe = describe};
    TARN_CO_TRY(opened, co_await websocket::open(executor, url, options));
    // Each alternative is a unique_ptr to one stream type; its element type selects the
    // BeastSocket, which takes over ownership of the stream.
    co_return std::visit(
        [](auto stream) -> std::shared_ptr<GatewaySocket> {
            using Stream = typename decltype(stream)::element_type;
            return std::make_shared<BeastSocket<Stream>>(std::move(stream));
        },
        std::move(opened));
}

} // namespace tarn::platform::discord
