/*
 * Passes a single result from whichever side decides first to a waiting coroutine, with a mutex
 * guarding the state and a notifier waking the waiter.
 */
#include "remote/pairing/outcome.hpp"

namespace tarn::remote::pairing {

bool PairingOutcome::deliver(Result<TrellinPairingGrant> outcome) {
    {
        std::lock_guard lock(mutex_);
        if (decided_) {
            return false;
        }
        // Kept apart from outcome_, which wait empties, so a late delivery is still refused after
        // the result was taken.
        decided_ = true;
        outcome_ = std::move(outcome);
    }
    wake_.notify_one();
    return true;
}

void PairingOutcome::cancel() {
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    wake_.notify_one();
}

boost::asio::awaitable<Result<TrellinPairingGrant>>
PairingOutcome::wait(std::chrono::milliseconds limit) {
    // Fixed once, so a wake-up that finds nothing does not restart the limit.
    const auto until = std::chrono::steady_clock::now() + limit;
    while (true) {
        {
            std::lock_guard lock(mutex_);
            // Checked before cancelled_, so an outcome already delivered wins over a later cancel.
            if (outcome_) {
                auto outcome = std::move(*outcome_);
                outcome_.reset();
                co_return outcome;
            }
            if (cancelled_) {
                co_return fail(std::string(kCancelled));
            }
        }
        const auto left = until - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            co_return fail(std::string(kExpired));
        }
        co_await wake_.wait_for(left);
    }
}

} // namespace tarn::remote::pairing
