#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

// The connections of a server that have not proven themselves yet.
namespace tarn::platform::net {

// A connection is unproven from its acceptance until it shows what the server asks of it (a
// token in a request head, a completed handshake), and for the whole of its life when it never
// does (a request that is turned away, a client that lingers). At most `limit` are open: a new
// one closes the one that came longest ago, so a crowd of silent, trickling or lingering clients
// can neither take every descriptor nor keep out a client that proves itself at once, and proven
// connections are never closed for them.
class UnprovenConnections {
public:
    // Closes one connection; runs under the registry's lock, so it must only hand the closing on
    // (to the connection's strand) and return.
    using Close = std::function<void()>;

    explicit UnprovenConnections(std::size_t limit) : limit_(limit) {}

    // Lists a new connection, closing the oldest listed one when the limit is reached; the ticket
    // withdraws it.
    std::uint64_t add(Close close);
    // Withdraws a connection that has proven itself or ended; one already closed is not there.
    void remove(std::uint64_t ticket);

private:
    const std::size_t limit_;
    std::mutex mutex_;
    std::uint64_t next_ticket_ = 0;
    // Tickets grow with time, so the first entry is the oldest.
    std::map<std::uint64_t, Close> connections_;
};

} // namespace tarn::platform::net
