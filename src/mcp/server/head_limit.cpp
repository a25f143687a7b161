#include "mcp/server/head_limit.hpp"

namespace tarn::mcp::server {

std::shared_ptr<HeadLimit> HeadLimit::start(boost::asio::any_io_executor strand,
                                            Clock::duration limit, std::function<void()> expire) {
    auto head_limit = std::make_shared<HeadLimit>(std::move(strand), limit, std::move(expire));
    head_limit->wait_until(Clock::now() + limit);
    return head_limit;
}

HeadLimit::HeadLimit(boost::asio::any_io_executor strand, Clock::duration limit,
                     std::function<void()> expire)
    : timer_(std::move(strand)), limit_(limit), expire_(std::move(expire)) {}

// A deadline is never earlier than the timer's expiry: that is either an earlier deadline or a
// whole limit after a firing that came before the head began.
void HeadLimit::begin_head() {
    deadline_ = Clock::now() + limit_;
}

void HeadLimit::end_head() {
    deadline_.reset();
}

void HeadLimit::wait_until(Clock::time_point at) {
    timer_.expires_at(at);
    timer_.async_wait([weak = weak_from_this()](const boost::system::error_code&) {
        if (auto self = weak.lock()) {
            self->fired();
        }
    });
}

void HeadLimit::fired() {
    const auto now = Clock::now();
    if (deadline_ && *deadline_ <= now) {
        deadline_.reset();
        expire_();
    }
    wait_until(deadline_.value_or(now + limit_));
}

} // namespace tarn::mcp::server
