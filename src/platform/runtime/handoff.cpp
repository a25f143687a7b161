#include "platform/runtime/handoff.hpp"

#include <utility>
#include <vector>

#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>

namespace tarn::platform::runtime {

namespace asio = boost::asio;

namespace {

// Closes the gate of its context when the context shuts its services down, which it does,
// latest service first, before it destroys the work still queued on it.
class GateService : public asio::execution_context::service {
public:
    static inline asio::execution_context::id id;

    explicit GateService(asio::execution_context& context)
        : service(context), gate_(std::make_shared<Handoff::Gate>()) {}

    std::shared_ptr<Handoff::Gate> gate() const { return gate_; }

private:
    void shutdown() override {
        const std::lock_guard lock(gate_->mutex);
        gate_->closed = true;
    }

    std::shared_ptr<Handoff::Gate> gate_;
};

// Work handed after its context closed. Never freed, so a thread still running at the process's
// exit can go on adding to it.
void keep_aside(std::move_only_function<void()> work) {
    struct Kept {
        std::mutex mutex;
        std::vector<std::move_only_function<void()>> work;
    };
    static auto* kept = new Kept();
    const std::lock_guard lock(kept->mutex);
    kept->work.push_back(std::move(work));
}

} // namespace

Handoff::Handoff(asio::any_io_executor executor)
    : executor_(std::move(executor)),
      gate_(asio::use_service<GateService>(asio::query(executor_, asio::execution::context))
                .gate()) {}

Handoff::~Handoff() {
    if (!gate_ || executor_ == nullptr) {
        return;
    }
    const std::lock_guard lock(gate_->mutex);
    if (gate_->closed) {
        keep_aside([executor = std::move(executor_)]() mutable {});
    } else {
        executor_ = {};
    }
}

void Handoff::post(std::move_only_function<void()> work) {
    const std::lock_guard lock(gate_->mutex);
    if (gate_->closed) {
        // The executor goes with the work: letting go of it would reach the closing context too.
        keep_aside([executor = std::move(executor_), work = std::move(work)]() mutable {});
        return;
    }
    asio::post(executor_, std::move(work));
    executor_ = {};
}

} // namespace tarn::platform::runtime
