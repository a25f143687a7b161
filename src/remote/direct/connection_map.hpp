#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/result.hpp"
#include "remote/direct/outgoing_queue.hpp"

namespace tarn::remote::direct {

inline constexpr std::string_view kConnectionGone = "This connection is no longer open.";

// The open connections of one side of the direct link, by id, each with the sender of its
// outgoing queue. The lock is held only for the map change and the queue put, never across
// network input or output.
class ConnectionMap {
public:
    // An entry already under `id` is replaced and its sender released.
    void insert(std::uint64_t id, std::shared_ptr<OutgoingQueue> queue);
    // Queues `text` for the connection; fails with kConnectionGone.
    Status send(std::uint64_t id, std::string text);
    // Removes the entry and asks its writer to close after what is queued; an unknown id does
    // nothing.
    void close(std::uint64_t id);
    // The window vouches for the connection's peer (OutgoingQueue::trust); an unknown id does
    // nothing.
    void trust(std::uint64_t id);
    // Closes every connection.
    void close_all();
    // Removes the entry of `id` when it is still `queue`'s, as its connection ends.
    void remove_own(std::uint64_t id, const OutgoingQueue& queue);

private:
    std::mutex mutex_;
    std::map<std::uint64_t, std::shared_ptr<OutgoingQueue>> entries_;
};

} // namespace tarn::remote::direct
