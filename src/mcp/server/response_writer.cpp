#include "mcp/server/response_writer.hpp"

#include <chrono>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/write.hpp>

namespace tarn::mcp::server {

namespace {

namespace asio = boost::asio;

constexpr auto kWriteTimeout = std::chrono::seconds(30);

} // namespace

ResponseWriter::ResponseWriter(asio::ip::tcp::socket& socket, bool keep_alive)
    : socket_(socket), keep_alive_(keep_alive) {}

void ResponseWriter::start(HttpResponse response) {
    response_ = std::move(response);
    response_.keep_alive(keep_alive_);
    serializer_.emplace(response_);
    socket_.non_blocking(true, error_);
    if (!error_) {
        http::write(socket_, *serializer_, error_);
    }
}

asio::awaitable<bool> ResponseWriter::finish(boost::beast::tcp_stream& stream) {
    if (error_ != asio::error::would_block) {
        co_return !error_;
    }
    stream.expires_after(kWriteTimeout);
    auto [error, written] =
        co_await http::async_write(stream, *serializer_, asio::as_tuple(asio::use_awaitable));
    stream.expires_never();
    co_return !error;
}

} // namespace tarn::mcp::server
