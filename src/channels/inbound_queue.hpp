#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/system/error_code.hpp>

#include "channels/types.hpp"

namespace tarn::channels {

// The bridge's bounded queue of received chat messages: every adapter sends into it, the
// inbound routing loop alone takes from it.
class InboundQueue {
public:
    static constexpr std::size_t kCapacity = 100;

    explicit InboundQueue(boost::asio::any_io_executor executor);
    InboundQueue(const InboundQueue&) = delete;
    InboundQueue& operator=(const InboundQueue&) = delete;

    // Waits while the queue is full.
    boost::asio::awaitable<void> send(InboundMessage message);
    // The oldest message, waiting for one; none once the queue has gone out of service.
    boost::asio::awaitable<std::optional<InboundMessage>> receive();

private:
    boost::asio::experimental::concurrent_channel<void(boost::system::error_code, InboundMessage)>
        channel_;
};

// What adapters hold of the queue.
using InboundSender = std::shared_ptr<InboundQueue>;

} // namespace tarn::channels
