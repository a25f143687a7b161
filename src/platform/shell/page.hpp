#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include <boost/asio/any_io_executor.hpp>

#include "platform/shell/worker.hpp"

namespace tarn::platform::shell {

// One document of a window's view, from its commit until the view commits another (a reload
// too), its web process ends or the window goes; every call from it carries it. It has a worker
// of its own: work posted to it runs on the given executor one item at a time, in the order
// posted. Thread-safe.
class Page : public std::enable_shared_from_this<Page> {
public:
    // Runs its function once when the page ends, unless dropped first. Dropping it waits for a
    // run in progress, so the function never runs after the watch is gone.
    class Watch {
    public:
        Watch() = default;
        Watch(Watch&& other) noexcept;
        Watch& operator=(Watch&& other) noexcept;
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;
        ~Watch();

    private:
        friend class Page;
        Watch(std::shared_ptr<Page> page, std::uint64_t id) : page_(std::move(page)), id_(id) {}
        void release();

        std::shared_ptr<Page> page_;
        std::uint64_t id_ = 0;
    };

    explicit Page(boost::asio::any_io_executor worker_executor);

    template <class Work>
    void post(Work work) {
        worker_.post(std::move(work));
    }
    const Worker& worker() const { return worker_; }

    bool ended() const;
    // Runs every watch on the calling thread; later calls do nothing. The functions run while
    // the page's lock is held: they must be short and must not watch this page.
    void end();
    // On a page that has ended, `on_end` runs at once, on the calling thread.
    [[nodiscard]] Watch watch(std::function<void()> on_end);

private:
    Worker worker_;
    mutable std::mutex mutex_;
    bool ended_ = false;
    std::uint64_t next_watch_ = 1;
    std::map<std::uint64_t, std::function<void()>> watches_;
};

}  // namespace tarn::platform::shell
