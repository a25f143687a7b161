#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include <boost/asio/any_io_executor.hpp>

namespace tarn::platform::runtime {

// Hands work from a thread outside the runtime (libcurl's transfer thread, say) to one of the
// runtime's executors. Once the executor's context is being torn down, handed work is kept
// aside, neither run nor destroyed: destroying it on the handing thread would end coroutine
// frames there, whose owners may join that very thread, and a post after the teardown reaches
// a context that is gone.
class Handoff {
public:
    // Made where `executor` is known to be live, before the other thread can hand anything.
    explicit Handoff(boost::asio::any_io_executor executor);
    // The executor is let go while its context is open, or kept aside with the work.
    ~Handoff();
    Handoff(Handoff&&) noexcept = default;
    Handoff(const Handoff&) = delete;
    Handoff& operator=(const Handoff&) = delete;
    Handoff& operator=(Handoff&&) = delete;

    // Called at most once.
    void post(std::move_only_function<void()> work);

    struct Gate {
        std::mutex mutex;
        bool closed = false;
    };

private:
    boost::asio::any_io_executor executor_;
    std::shared_ptr<Gate> gate_;
};

} // namespace tarn::platform::runtime
