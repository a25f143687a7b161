#include "mcp/server/waiting_heads.hpp"

#include <sys/socket.h>

namespace tarn::mcp::server {

std::uint64_t WaitingHeads::add(int socket) {
    std::lock_guard lock(mutex_);
    const std::uint64_t ticket = next_ticket_++;
    sockets_.emplace(ticket, socket);
    return ticket;
}

void WaitingHeads::remove(std::uint64_t ticket) {
    std::lock_guard lock(mutex_);
    sockets_.erase(ticket);
}

bool WaitingHeads::cut_off_oldest() {
    std::lock_guard lock(mutex_);
    if (sockets_.empty()) {
        return false;
    }
    // The owner closes its socket only after withdrawing it, which this lock orders after us:
    // the descriptor is still that connection's.
    ::shutdown(sockets_.begin()->second, SHUT_RDWR);
    sockets_.erase(sockets_.begin());
    return true;
}

} // namespace tarn::mcp::server
