#include "remote/relay/activity.hpp"

namespace tarn::remote::relay {

void RemoteRelayActivityState::set_enabled(bool enabled) {
    const std::lock_guard lock(mutex_);
    if (!enabled) {
        active_.reset();
    } else if (!active_) {
        active_ = 1;
    }
}

std::optional<std::size_t> RemoteRelayActivityState::active() const {
    const std::lock_guard lock(mutex_);
    return active_;
}

} // namespace tarn::remote::relay
