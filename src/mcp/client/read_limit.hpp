#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

namespace tarn::mcp::client {

// Cuts off a read of a child's output that waits past its limit. One timer serves every read of
// the transport and is moved on only when it fires: a timer raced against each read costs every
// answer the timer's cancellation, a wake-up of another thread.
class ReadLimit : public std::enable_shared_from_this<ReadLimit> {
public:
    using Clock = std::chrono::steady_clock;

    static std::shared_ptr<ReadLimit> start(boost::asio::any_io_executor executor);
    explicit ReadLimit(boost::asio::any_io_executor executor);

    // Reads of one answer, from `begin()` until dropped.
    class Reading {
    public:
        explicit Reading(ReadLimit& limit) : limit_(limit) {}
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;
        ~Reading() { limit_.end(); }

    private:
        ReadLimit& limit_;
    };

    // Reads of `stream` are about to wait, until `deadline` at most, which is never earlier
    // than the last one; the stream stays open until the reading is dropped.
    [[nodiscard]] Reading begin(Clock::time_point deadline,
                                boost::asio::posix::stream_descriptor& stream);
    // True once the limit cancelled the reads of the current reading.
    bool expired() const;
    // Stops the timer for good.
    void close();

private:
    void end();
    void arm(Clock::time_point at);
    void on_timer();

    mutable std::mutex mutex_;
    boost::asio::steady_timer timer_;
    boost::asio::posix::stream_descriptor* stream_ = nullptr;
    std::optional<Clock::time_point> deadline_;
    bool armed_ = false;
    bool expired_ = false;
    bool closed_ = false;
};

} // namespace tarn::mcp::client
