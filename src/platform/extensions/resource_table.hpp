#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>
#include <utility>

#include "platform/shell/app.hpp"

namespace tarn::platform::extensions {

// Objects the page holds by number ("rid") between calls, such as open files. Thread-safe.
class ResourceTable {
public:
    using Rid = std::uint32_t;

    template <class T> Rid add(std::shared_ptr<T> resource) {
        std::lock_guard lock(mutex_);
        const Rid rid = next_rid_++;
        resources_.emplace(rid, Entry{std::type_index(typeid(T)), std::move(resource)});
        return rid;
    }

    // The resource, or null when the id is unknown or names another kind of resource.
    template <class T> std::shared_ptr<T> get(Rid rid) const {
        std::lock_guard lock(mutex_);
        const auto found = resources_.find(rid);
        if (found == resources_.end() || found->second.type != std::type_index(typeid(T))) {
            return nullptr;
        }
        return std::static_pointer_cast<T>(found->second.resource);
    }

    // Forgets the resource; it is released once no call still uses it. False for unknown ids.
    bool close(Rid rid) {
        std::lock_guard lock(mutex_);
        return resources_.erase(rid) > 0;
    }

private:
    struct Entry {
        std::type_index type;
        std::shared_ptr<void> resource;
    };

    mutable std::mutex mutex_;
    std::map<Rid, Entry> resources_;
    Rid next_rid_ = 1;
};

// A plugin working on the application's one table, which the first such plugin set up creates.
class ResourceTablePlugin : public shell::Plugin {
public:
    void setup(const shell::AppHandle& app) override;

protected:
    std::shared_ptr<ResourceTable> resources_;
};

} // namespace tarn::platform::extensions
