#pragma once

#include <chrono>

#include <boost/asio/awaitable.hpp>

namespace tarn::platform::runtime {

// Suspends the calling task (never a thread) for `duration`.
boost::asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration);

} // namespace tarn::platform::runtime
