/*
 * Passes items from senders on any thread to one writer coroutine, with all state behind one
 * mutex. Senders change the state and then wake the writer, which looks at the state again after
 * each wake. Ending the input lets the queue drain, while aborting or cutting drops what it holds.
 */
#include "remote/direct/outgoing_queue.hpp"

#include "platform/time/bounded_wait.hpp"

namespace tarn::remote::direct {

bool OutgoingQueue::push(Item item) {
    bool beyond = false;
    {
        std::lock_guard lock(mutex_);
        if (closed_ || input_ended_) {
            return false;
        }
        const std::size_t bytes = item ? item->size() : 0;
        // With a bound of 100 and 60 bytes queued, a text of 40 still fits and one of 41 cuts the
        // connection. A close request weighs nothing.
        beyond = stranger_bytes_ && queued_bytes_ + bytes > *stranger_bytes_;
        if (!beyond) {
            queued_bytes_ += bytes;
            items_.push_back(std::move(item));
        }
    }
    // cut locks the same mutex, which is not recursive, so it is called after the lock is
    // released.
    if (beyond) {
        cut();
        return false;
    }
    wake_.notify_one();
    return true;
}

void OutgoingQueue::end_input() {
    {
        std::lock_guard lock(mutex_);
        input_ended_ = true;
    }
    wake_.notify_one();
}

void OutgoingQueue::abort() {
    writer_ended();
    wake_.notify_one();
}

void OutgoingQueue::trust() {
    std::lock_guard lock(mutex_);
    stranger_bytes_.reset();
}

bool OutgoingQueue::trusted() {
    std::lock_guard lock(mutex_);
    return !stranger_bytes_;
}

void OutgoingQueue::cut() {
    std::function<void()> close;
    {
        std::lock_guard lock(mutex_);
        cut_ = true;
        close = close_;
    }
    abort();
    // Called without the lock, so the callback may use the queue.
    if (close) {
        close();
    }
}

void OutgoingQueue::on_cut(std::function<void()> close) {
    {
        std::lock_guard lock(mutex_);
        close_ = close;
        // A cut that came first found no callback to run, so it is run here; either order closes
        // the socket.
        if (!cut_) {
            return;
        }
    }
    close();
}

boost::asio::awaitable<std::optional<OutgoingQueue::Item>> OutgoingQueue::next() {
    while (true) {
        {
            std::lock_guard lock(mutex_);
            // Tested before the items, whereas input_ended_ is tested after them: that is what
            // makes one end immediate and the other wait for the queue to drain.
            if (closed_) {
                co_return std::nullopt;
            }
            if (!items_.empty()) {
                Item item = std::move(items_.front());
                items_.pop_front();
                queued_bytes_ -= item ? item->size() : 0;
                co_return std::optional<Item>(std::move(item));
            }
            if (input_ended_) {
                co_return std::nullopt;
            }
        }
        co_await wake_.wait_for(platform::time::kLongestWait);
    }
}

void OutgoingQueue::writer_ended() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    items_.clear();
    queued_bytes_ = 0;
}

} // namespace tarn::remote::direct
