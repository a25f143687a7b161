/*
 * Carries received messages from the adapters to the routing loop through a bounded Asio channel,
 * whose errors arrive as values instead of exceptions.
 */
#include "channels/inbound_queue.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tarn::channels {

namespace asio = boost::asio;

InboundQueue::InboundQueue(asio::any_io_executor executor)
    : channel_(std::move(executor), kCapacity) {}

asio::awaitable<void> InboundQueue::send(InboundMessage message) {
    // A queue out of service loses the message, as the adapters expect.
    auto [error] = co_await channel_.async_send(boost::system::error_code{}, std::move(message),
                                                asio::as_tuple(asio::use_awaitable));
    (void)error;
}

asio::awaitable<std::optional<InboundMessage>> InboundQueue::receive() {
    auto [error, message] = co_await channel_.async_receive(asio::as_tuple(asio::use_awaitable));
    // The message that comes with an error is only a placeholder, so it is dropped and none is
    // returned.
    if (error) {
        co_return std::nullopt;
    }
    co_return std::optional<InboundMessage>(std::move(message));
}

} // namespace tarn::channels
