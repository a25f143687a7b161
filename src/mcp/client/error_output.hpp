#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/strand.hpp>

namespace tarn::mcp::client {

// What is kept of a stdio server's standard error: its last bytes, to name why it stopped.
inline constexpr std::size_t kErrorOutputTailBytes = 4u << 10;

// Reads a stdio server's standard error as it comes, so that the server never waits on a full
// pipe, and keeps only its tail.
class ErrorOutputTail : public std::enable_shared_from_this<ErrorOutputTail> {
public:
    // Takes `fd` and starts reading it.
    static std::shared_ptr<ErrorOutputTail> start(boost::asio::any_io_executor executor, int fd);

    // The last lines read, at most kErrorOutputTailBytes of valid UTF-8 with blank lines trimmed
    // at both ends. Waits up to `patience` for the output to end first: a server that just
    // exited may still have its last words in the pipe.
    boost::asio::awaitable<std::string> last_words(std::chrono::milliseconds patience);

    // Stops reading and closes the descriptor.
    void close();

    explicit ErrorOutputTail(boost::asio::any_io_executor executor, int fd);

private:
    boost::asio::awaitable<void> read_until_end();
    std::string snapshot(bool& ended);

    boost::asio::strand<boost::asio::any_io_executor> strand_;
    boost::asio::posix::stream_descriptor stream_;
    std::mutex mutex_;
    std::string tail_;
    bool cut_ = false;
    bool ended_ = false;
};

} // namespace tarn::mcp::client
