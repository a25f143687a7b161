#pragma once

#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

namespace tarn::platform::shell {

// Runs the work posted to it on the given executor one item at a time, in the order posted.
// Copies post to the same queue, which lives as long as work is waiting in it. Thread-safe.
class Worker {
public:
    explicit Worker(boost::asio::any_io_executor executor)
        : strand_(boost::asio::make_strand(std::move(executor))) {}

    template <class Work> void post(Work work) const {
        boost::asio::post(strand_, std::move(work));
    }

private:
    boost::asio::strand<boost::asio::any_io_executor> strand_;
};

} // namespace tarn::platform::shell
