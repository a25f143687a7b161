#pragma once

#include <optional>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/serializer.hpp>

#include "mcp/server/responses.hpp"

namespace tarn::mcp::server {

// One answer on its way to a connection. What the socket takes at once is written by the thread
// that made the answer (the blocking pool's thread that read a saved-data tool's answer, say):
// the connection's task is suspended meanwhile, so nothing else uses the socket. Most answers
// fit in the socket's send buffer; the rest, when the peer has no room for it yet, is written
// from the connection's strand within a limit (only then is the limit's timer armed).
class ResponseWriter {
public:
    ResponseWriter(boost::asio::ip::tcp::socket& socket, bool keep_alive);
    ResponseWriter(const ResponseWriter&) = delete;
    ResponseWriter& operator=(const ResponseWriter&) = delete;

    // Called once, from any thread while the connection's task waits.
    void start(HttpResponse response);
    // On the connection's strand, after start: writes what is left; false when writing failed.
    boost::asio::awaitable<bool> finish(boost::beast::tcp_stream& stream);

private:
    using Serializer = http::serializer<false, HttpResponse::body_type, HttpResponse::fields_type>;

    boost::asio::ip::tcp::socket& socket_;
    bool keep_alive_;
    HttpResponse response_;
    // Refers to response_.
    std::optional<Serializer> serializer_;
    boost::beast::error_code error_;
};

} // namespace tarn::mcp::server
