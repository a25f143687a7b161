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
    {
        const std::lock_guard lock(queue_->mutex_);
        if (queue_->ended_) {
            return false;
        }
        queue_->commands_.push_back(std::move(command));
    }
    queue_->notifier_.notify_one();
    return true;
}

std::pair<std::shared_ptr<RelayCommandQueue>, RelayCommandSender> RelayCommandQueue::open() {
    auto queue = std::make_shared<RelayCommandQueue>();
    RelayCommandSender sender(queue);
    return {std::move(queue), std::move(sender)};
}

std::optional<RelayCommand> RelayCommandQueue::try_take() {
    const std::lock_guard lock(mutex_);
    if (commands_.empty()) {
        return std::nullopt;
    }
    RelayCommand command = std::move(commands_.front());
    commands_.pop_front();
    return command;
}

bool RelayCommandQueue::closed() const {
    const std::lock_guard lock(mutex_);
    return commands_.empty() && senders_ == 0;
}

bool RelayCommandQueue::ready() const {
    const std::lock_guard lock(mutex_);
    return !commands_.empty() || senders_ == 0;
}

void RelayCommandQueue::end() {
    const std::lock_guard lock(mutex_);
    ended_ = true;
    commands_.clear();
}

} // namespace tarn::remote::relay
