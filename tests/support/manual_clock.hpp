#pragma once

#include <atomic>
#include <chrono>
#include <functional>

namespace tarn::testing {

// A steady clock that moves only when the test moves it, for code that takes its time source.
class ManualClock {
public:
    using Clock = std::chrono::steady_clock;

    void advance(Clock::duration by) { ticks_ += by.count(); }

    // A reader to hand to the code under test; it must not outlive the clock.
    std::function<Clock::time_point()> reader() {
        return [this] { return Clock::time_point(Clock::duration(ticks_.load())); };
    }

private:
    std::atomic<Clock::rep> ticks_{0};
};

} // namespace tarn::testing
