#include "platform/net/unproven_connections.hpp"

namespace tarn::platform::net {

std::uint64_t UnprovenConnections::add(Close close) {
    std::lock_guard lock(mutex_);
    if (connections_.size() >= limit_ && !connections_.empty()) {
        connections_.begin()->second();
        connections_.erase(connections_.begin());
    }
    const std::uint64_t ticket = next_ticket_++;
    connections_.emplace(ticket, std::move(close));
    return ticket;
}

void UnprovenConnections::remove(std::uint64_t ticket) {
    std::lock_guard lock(mutex_);
    connections_.erase(ticket);
}

} // namespace tarn::platform::net
