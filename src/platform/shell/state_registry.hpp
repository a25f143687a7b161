#pragma once

#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>

namespace tarn::platform::shell {

// Long-lived shared objects, looked up by their type. A type is registered at most once.
class StateRegistry {
public:
    template <class T>
    void manage(std::shared_ptr<T> state) {
        std::unique_lock lock(mutex_);
        auto [it, inserted] = states_.emplace(std::type_index(typeid(T)), std::move(state));
        if (!inserted) {
            std::fprintf(stderr, "state of type %s is already managed\n", typeid(T).name());
            std::terminate();
        }
    }

    // The registered object, or null when nothing of that type is registered.
    template <class T>
    std::shared_ptr<T> get() const {
        std::shared_lock lock(mutex_);
        auto found = states_.find(std::type_index(typeid(T)));
        return found == states_.end() ? nullptr : std::static_pointer_cast<T>(found->second);
    }

private:
    mutable std::shared_mutex mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace tarn::platform::shell
