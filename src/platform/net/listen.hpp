#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace tarn::platform::net {

// An acceptor listening on `endpoint`, with the address reused so that a port given up a moment
// ago can be taken again, and closed in the programs the process starts. On failure `error` is
// set and the acceptor is closed.
boost::asio::ip::tcp::acceptor listen_on(const boost::asio::any_io_executor& executor,
                                         const boost::asio::ip::tcp::endpoint& endpoint,
                                         boost::system::error_code& error);

} // namespace tarn::platform::net
