#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "platform/runtime/wake_one_notifier.hpp"

namespace tarn::remote::direct {

// What the connections of one side have handed the window and it has not taken yet.
struct SideInflow {
    std::atomic<std::size_t> bytes{0};
};

// How much one connection may hand the window: while it or its side is ahead of what the window
// has taken, or it sends more messages a second than a person's devices do, its reader waits and
// reads nothing, so a peer sending faster is held back by TCP instead of growing the app.
class LinkInflow {
public:
    explicit LinkInflow(std::shared_ptr<SideInflow> side);

    // Waits until the connection may hand the window another message; the reader calls it before
    // it reads one, so that a waiting connection holds none.
    boost::asio::awaitable<void> ready();
    // Counts a message of `bytes` handed to the window; answers what to call once the window has
    // taken it (from any thread).
    std::function<void()> hand_over(std::size_t bytes);

private:
    struct Own {
        std::atomic<std::size_t> bytes{0};
        platform::runtime::WakeOneNotifier taken;
    };

    std::shared_ptr<SideInflow> side_;
    std::shared_ptr<Own> own_ = std::make_shared<Own>();
    double tokens_;
    std::chrono::steady_clock::time_point refilled_ = std::chrono::steady_clock::now();
};

} // namespace tarn::remote::direct
