#include "platform/net/listen.hpp"

#include <fcntl.h>

namespace tarn::platform::net {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

tcp::acceptor listen_on(const asio::any_io_executor& executor, const tcp::endpoint& endpoint,
                        boost::system::error_code& error) {
    tcp::acceptor acceptor(executor);
    acceptor.open(endpoint.protocol(), error);
    // A program started meanwhile must not hold the port after the acceptor closes.
    if (!error && ::fcntl(acceptor.native_handle(), F_SETFD, FD_CLOEXEC) != 0) {
        error = boost::system::error_code(errno, boost::system::system_category());
    }
    if (!error) {
        acceptor.set_option(asio::socket_base::reuse_address(true), error);
    }
    if (!error) {
        acceptor.bind(endpoint, error);
    }
    if (!error) {
        acceptor.listen(asio::socket_base::max_listen_connections, error);
    }
    if (error) {
        boost::system::error_code ignored;
        acceptor.close(ignored);
    }
    return acceptor;
}

} // namespace tarn::platform::net
