/*
 * Cancels reads on a stream once their deadline passes, with one timer shared by successive
 * readings. Beginning a reading stores its deadline and stream, and arms the timer unless a wait
 * is already pending; dropping it clears both, so a timer firing later goes idle. A mutex guards
 * this state between callers and the timer handler.
 */
#include "mcp/client/read_limit.hpp"

namespace tarn::mcp::client {

namespace {

// A read may start just after the cancellation meant for it: the limit cancels again this soon.
constexpr std::chrono::milliseconds kRecheck{100};

} // namespace

std::shared_ptr<ReadLimit> ReadLimit::start(boost::asio::any_io_executor executor) {
    return std::make_shared<ReadLimit>(std::move(executor));
}

ReadLimit::ReadLimit(boost::asio::any_io_executor executor) : timer_(std::move(executor)) {}

ReadLimit::Reading ReadLimit::begin(Clock::time_point deadline,
                                    boost::asio::posix::stream_descriptor& stream) {
    std::lock_guard lock(mutex_);
    deadline_ = deadline;
    stream_ = &stream;
    expired_ = false;
    if (!armed_ && !closed_) {
        arm(deadline);
    }
    return Reading(*this);
}

void ReadLimit::end() {
    std::lock_guard lock(mutex_);
    deadline_.reset();
    stream_ = nullptr;
}

bool ReadLimit::expired() const {
    std::lock_guard lock(mutex_);
    return expired_;
}

void ReadLimit::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    stream_ = nullptr;
    deadline_.reset();
    timer_.cancel();
}

void ReadLimit::arm(Clock::time_point at) {
    armed_ = true;
    timer_.expires_at(at);
    // The captured shared pointer keeps the object alive until the handler has run.
    timer_.async_wait(
        [self = shared_from_this()](const boost::system::error_code&) { self->on_timer(); });
}

void ReadLimit::on_timer() {
    std::lock_guard lock(mutex_);
    armed_ = false;
    if (closed_ || !deadline_) {
        return;
    }
    const auto now = Clock::now();
    // A newer reading moved the deadline: a timer set for second 10 finds 14 and waits again until
    // then.
    if (*deadline_ > now) {
        arm(*deadline_);
        return;
    }
    expired_ = true;
    boost::system::error_code ignored;
    stream_->cancel(ignored);
    arm(now + kRecheck);
}

} // namespace tarn::mcp::client
