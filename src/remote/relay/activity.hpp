#pragma once

#include <cstddef>
#include <mutex>
#include <optional>

// Whether relay access for phones is switched on. Nothing of the backend reads it.
namespace tarn::remote::relay {

class RemoteRelayActivityState {
public:
    // On: 1 (kept when already on); off: none.
    void set_enabled(bool enabled);
    std::optional<std::size_t> active() const;

private:
    mutable std::mutex mutex_;
    std::optional<std::size_t> active_;
};

} // namespace tarn::remote::relay
