#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "platform/runtime/wake_one_notifier.hpp"

namespace tarn::remote::direct {

// What the interface hands one connection, in order: a text to write as one frame, or none to
// close the connection. Unbounded, so a send never waits for the network. The connection map
// holds its only sender; the connection's writer task takes the items.
class OutgoingQueue {
public:
    using Item = std::optional<std::string>;

    // False once the writer has ended.
    bool push(Item item);
    // The sender is released: the writer ends once it has taken what is queued.
    void end_input();
    // The writer ends at once and what is queued is dropped.
    void abort();

    // The next item; none once the writer is to end.
    boost::asio::awaitable<std::optional<Item>> next();
    // Called by the writer as it ends: later pushes fail and queued items are dropped.
    void writer_ended();

private:
    std::mutex mutex_;
    std::deque<Item> items_;
    bool input_ended_ = false;
    bool closed_ = false;
    platform::runtime::WakeOneNotifier wake_;
};

} // namespace tarn::remote::direct
