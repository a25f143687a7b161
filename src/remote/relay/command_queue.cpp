#include "remote/relay/command_queue.hpp"

namespace tarn::remote::relay {

RelayCommandSender::RelayCommandSender(std::shared_ptr<RelayCommandQueue> queue)
    : queue_(std::move(queue)) {
    const std::lock_guard lock(queue_->mutex_);
    ++queue_->senders_;
}

RelayCommandSender::RelayCommandSender(const RelayCommandSender& other)
    : RelayCommandSender(other.queue_) {}

RelayCommandSender& RelayCommandSender::operator=(const RelayCommandSender& other) {
    if (this != &other) {
        RelayCommandSender copy(other);
        *this = std::move(copy);
    }
    return *this;
}

RelayCommandSender& RelayCommandSender::operator=(RelayCommandSender&& other) noexcept {
    if (this != &other) {
        release();
        queue_ = std::move(other.queue_);
    }
    return *this;
}

RelayCommandSender::~RelayCommandSender() {
    release();
}

void RelayCommandSender::release() {
    if (!queue_) {
        return;
    }
    {
        const std::lock_guard lock(queue_->mutex_);
        --queue_->senders_;
    }
    queue_->notifier_.notify_one();
    queue_.reset();
}

bool RelayCommandSender::send(RelayCommand command) const {
    RelayQueued queued;
    std::size_t bytes = 0;
    if (auto* batch = std::get_if<RelaySend>(&command)) {
        auto text = encode_batch(std::move(batch->envelopes));
        if (!text) {
            return false;
        }
        bytes = text->size();
        queued = RelayFrame{std::move(*text)};
    } else {
        queued = std::get<RelayClose>(std::move(command));
    }
    bool overflowed = false;
    {
        const std::lock_guard lock(queue_->mutex_);
        if (queue_->ended_) {
            return false;
        }
        if (bytes > queue_->max_bytes_ - queue_->queued_bytes_) {
            overflowed = true;
            queue_->overflowed_ = true;
            queue_->ended_ = true;
            queue_->commands_.clear();
            queue_->queued_bytes_ = 0;
        } else {
            queue_->commands_.push_back(std::move(queued));
            queue_->queued_bytes_ += bytes;
        }
    }
    queue_->notifier_.notify_one();
    if (overflowed) {
        queue_->overflow_.notify_one();
    }
    return !overflowed;
}

std::pair<std::shared_ptr<RelayCommandQueue>, RelayCommandSender>
RelayCommandQueue::open(std::size_t max_bytes) {
    auto queue = std::make_shared<RelayCommandQueue>(max_bytes);
    RelayCommandSender sender(queue);
    return {std::move(queue), std::move(sender)};
}

std::optional<RelayQueued> RelayCommandQueue::try_take() {
    const std::lock_guard lock(mutex_);
    if (commands_.empty()) {
        return std::nullopt;
    }
    RelayQueued command = std::move(commands_.front());
    commands_.pop_front();
    if (const auto* frame = std::get_if<RelayFrame>(&command)) {
        queued_bytes_ -= frame->text.size();
    }
    return command;
}

bool RelayCommandQueue::closed() const {
    const std::lock_guard lock(mutex_);
    return commands_.empty() && senders_ == 0;
}

bool RelayCommandQueue::ready() const {
    const std::lock_guard lock(mutex_);
    return !commands_.empty() || senders_ == 0 || overflowed_;
}

bool RelayCommandQueue::overflowed() const {
    const std::lock_guard lock(mutex_);
    return overflowed_;
}

void RelayCommandQueue::end() {
    const std::lock_guard lock(mutex_);
    ended_ = true;
    commands_.clear();
    queued_bytes_ = 0;
}

} // namespace tarn::remote::relay
