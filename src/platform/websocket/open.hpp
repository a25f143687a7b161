#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/system/error_code.hpp>

#include "platform/result.hpp"

namespace tarn::platform::websocket {

using PlainStream = boost::beast::websocket::stream<boost::beast::tcp_stream>;
using TlsStream =
    boost::beast::websocket::stream<boost::beast::ssl_stream<boost::beast::tcp_stream>>;
using OpenedStream = std::variant<std::unique_ptr<PlainStream>, std::unique_ptr<TlsStream>>;

// Where opening a connection stopped, for the caller to put in its own words.
struct OpenFailure {
    enum class Stage {
        // `url` does not parse as a URL.
        Unreadable,
        // A scheme other than ws or wss.
        Scheme,
        // No host name in the URL.
        NoHost,
        Resolve,
        Connect,
        // The TLS server name could not be set, or the TLS handshake failed.
        Tls,
        // The upgrade request was answered with `http_status` instead of 101.
        Declined,
        // The upgrade failed on the connection (`error`).
        Upgrade,
    };
    Stage stage;
    boost::system::error_code error;
    unsigned http_status = 0;
    std::string host;
};

struct OpenOptions {
    std::size_t max_message_bytes = 0;
    // Each of the TCP connect, the TLS handshake and the upgrade; none when empty.
    std::optional<std::chrono::seconds> step_timeout;
    // Beast's User-Agent header on the upgrade request.
    bool user_agent = true;
    std::function<std::string(const OpenFailure&)> describe;
};

// A websocket client connection to `url` (ws:// or wss://, path and query kept), upgraded, on the
// given executor. Certificates of wss:// hosts are checked against the system store for the URL's
// host name. A failure is `options.describe`'s text.
boost::asio::awaitable<Result<OpenedStream>>
open(const boost::asio::any_io_executor& executor, const std::string& url,
     const OpenOptions& options);

} // namespace tarn::platform::websocket
