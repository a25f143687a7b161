#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "channels/whatsapp/outbound_echo.hpp"
#include "platform/runtime/wake_one_notifier.hpp"
#include "platform/whatsapp/client.hpp"

namespace tarn::channels::whatsapp {

// One shared value behind its own lock, held only for one read or write, never across a wait.
template <class T> class Slot {
public:
    T get() const {
        const std::lock_guard lock(mutex_);
        return value_;
    }
    void set(T value) {
        const std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }
    T take() {
        const std::lock_guard lock(mutex_);
        return std::exchange(value_, T{});
    }
    template <class Use> auto with(Use use) {
        const std::lock_guard lock(mutex_);
        return use(value_);
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};

// The state of one WhatsApp channel, shared by the adapter, its run task, the event handler's
// jobs and the sends.
struct AdapterSlots {
    Slot<bool> connected;
    Slot<std::optional<std::string>> last_error;
    Slot<std::shared_ptr<platform::whatsapp::RunHandle>> run_handle;
    Slot<std::shared_ptr<platform::whatsapp::Client>> client;
    Slot<RecentOutbound> recent_outbound;
    // The run task waits on it; stop signals it.
    Slot<std::shared_ptr<platform::runtime::WakeOneNotifier>> shutdown_tx;
};

} // namespace tarn::channels::whatsapp
