/*
 * Collects a child's error stream in the background and hands out its end on request. One
 * coroutine reads on the strand, where close also runs, so the descriptor is used from one place
 * at a time. last_words may run on another executor and sees the text only through snapshot, under
 * the mutex. It polls until the reader reports the end or the patience runs out.
 */
#include "mcp/client/error_output.hpp"

#include <array>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/text/ascii.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::mcp::client {

namespace asio = boost::asio;

ErrorOutputTail::ErrorOutputTail(asio::any_io_executor executor, int fd)
    : strand_(asio::make_strand(std::move(executor))), stream_(strand_, fd) {}

std::shared_ptr<ErrorOutputTail> ErrorOutputTail::start(asio::any_io_executor executor, int fd) {
    auto tail = std::make_shared<ErrorOutputTail>(std::move(executor), fd);
    asio::co_spawn(
        tail->strand_, [tail]() { return tail->read_until_end(); }, asio::detached);
    return tail;
}

asio::awaitable<void> ErrorOutputTail::read_until_end() {
    // The running read owns the object, so reading goes on without other owners until the stream
    // ends or close cancels it.
    const auto keep_alive = shared_from_this();
    std::array<char, 4096> buffer{};
    while (true) {
        auto [error, length] = co_await stream_.async_read_some(
            asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
        // Locked only after the wait, so the mutex is never held while the coroutine is suspended.
        const std::lock_guard lock(mutex_);
        tail_.append(buffer.data(), length);
        if (tail_.size() > kErrorOutputTailBytes) {
            tail_.erase(0, tail_.size() - kErrorOutputTailBytes);
            cut_ = true;
        }
        if (error) {
            ended_ = true;
            co_return;
        }
    }
}

std::string ErrorOutputTail::snapshot(bool& ended) {
    const std::lock_guard lock(mutex_);
    ended = ended_;
    std::string bytes = tail_;
    // A tail cut inside a line or a character starts at the next line.
    if (cut_) {
        // Without a line feed the whole tail is kept, rather than nothing.
        const auto feed = bytes.find('\n');
        bytes.erase(0, feed == std::string::npos ? 0 : feed + 1);
    }
    return bytes;
}

asio::awaitable<std::string> ErrorOutputTail::last_words(std::chrono::milliseconds patience) {
    constexpr std::chrono::milliseconds kStep{10};
    asio::steady_timer pause(co_await asio::this_coro::executor);
    bool ended = false;
    std::string bytes = snapshot(ended);
    // A patience of 25 ms allows three pauses, at 0, 10 and 20; zero returns the first snapshot at
    // once.
    for (auto waited = std::chrono::milliseconds{0}; !ended && waited < patience; waited += kStep) {
        pause.expires_after(kStep);
        co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
        bytes = snapshot(ended);
    }
    co_return std::string(platform::text::trim(platform::text::replace_invalid_utf8(bytes)));
}

void ErrorOutputTail::close() {
    asio::post(strand_, [tail = shared_from_this()] {
        boost::system::error_code ignored;
        tail->stream_.close(ignored);
    });
}

} // namespace tarn::mcp::client
