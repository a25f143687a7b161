#include "remote/direct/outgoing_queue.hpp"

#include "platform/time/bounded_wait.hpp"

namespace tarn::remote::direct {

bool OutgoingQueue::push(Item item) {
    {
        std::lock_guard lock(mutex_);
        if (closed_ || input_ended_) {
            return false;
        }
        items_.push_back(std::move(item));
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

boost::asio::awaitable<std::optional<OutgoingQueue::Item>> OutgoingQueue::next() {
    while (true) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) {
                co_return std::nullopt;
            }
            if (!items_.empty()) {
                Item item = std::move(items_.front());
                items_.pop_front();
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
}

} // namespace tarn::remote::direct
