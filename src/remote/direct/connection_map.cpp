/*
 * Keeps the outgoing queues of one side's open connections and lets commands reach them by id.
 * Each operation takes the one mutex for its whole length, so a lookup and the queue call that
 * follows it cannot be split by a removal.
 */
#include "remote/direct/connection_map.hpp"

namespace tarn::remote::direct {

void ConnectionMap::insert(std::uint64_t id, std::shared_ptr<OutgoingQueue> queue) {
    std::lock_guard lock(mutex_);
    auto [entry, inserted] = entries_.try_emplace(id, queue);
    if (!inserted) {
        entry->second->end_input();
        entry->second = std::move(queue);
    }
}

Status ConnectionMap::send(std::uint64_t id, std::string text) {
    std::lock_guard lock(mutex_);
    const auto entry = entries_.find(id);
    if (entry == entries_.end() || !entry->second->push(std::move(text))) {
        return fail(std::string(kConnectionGone));
    }
    return {};
}

void ConnectionMap::close(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    const auto entry = entries_.find(id);
    if (entry == entries_.end()) {
        return;
    }
    // The empty item is the request to close; it goes in before the input ends, behind the texts
    // already queued.
    entry->second->push(std::nullopt);
    entry->second->end_input();
    entries_.erase(entry);
}

void ConnectionMap::trust(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    if (const auto entry = entries_.find(id); entry != entries_.end()) {
        entry->second->trust();
    }
}

void ConnectionMap::close_all() {
    std::lock_guard lock(mutex_);
    for (auto& [id, queue] : entries_) {
        queue->push(std::nullopt);
        queue->end_input();
    }
    entries_.clear();
}

void ConnectionMap::remove_own(std::uint64_t id, const OutgoingQueue& queue) {
    std::lock_guard lock(mutex_);
    const auto entry = entries_.find(id);
    // Comparing the queue's address keeps an old connection that ends late from removing a newer
    // one inserted under the same id.
    if (entry != entries_.end() && entry->second.get() == &queue) {
        entry->second->end_input();
        entries_.erase(entry);
    }
}

} // namespace tarn::remote::direct
