#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "platform/runtime/wake_one_notifier.hpp"

namespace tarn::remote::direct {

// What the interface hands one connection, in order: a text to write as one frame, or none to
// close the connection. The connection map holds its only sender; the connection's writer task
// takes the items. Unbounded, so a send never waits for the network, except while the queue is a
// stranger's: then a text beyond its bound cuts the connection off, so that a peer that does not
// read cannot grow the app.
class OutgoingQueue {
public:
    using Item = std::optional<std::string>;

    // Unbounded.
    OutgoingQueue() = default;
    // Holds at most `stranger_bytes` of text until it is trusted.
    explicit OutgoingQueue(std::size_t stranger_bytes) : stranger_bytes_(stranger_bytes) {}

    // False once the writer has ended or the connection is cut off.
    bool push(Item item);
    // The sender is released: the writer ends once it has taken what is queued.
    void end_input();
    // The writer ends at once and what is queued is dropped.
    void abort();

    // The window vouches for the peer: the queue is unbounded from now on.
    void trust();
    bool trusted();
    // Ends the connection at once: what is queued is dropped, later pushes fail and the socket is
    // closed with what `on_cut` gave.
    void cut();
    // How to close the connection's socket from any thread; called at once when it is cut off
    // already.
    void on_cut(std::function<void()> close);

    // The next item; none once the writer is to end.
    boost::asio::awaitable<std::optional<Item>> next();
    // Called by the writer as it ends: later pushes fail and queued items are dropped.
    void writer_ended();

private:
    std::mutex mutex_;
    std::deque<Item> items_;
    std::size_t queued_bytes_ = 0;
    std::optional<std::size_t> stranger_bytes_;
    bool input_ended_ = false;
    bool closed_ = false;
    bool cut_ = false;
    std::function<void()> close_;
    platform::runtime::WakeOneNotifier wake_;
};

} // namespace tarn::remote::direct
