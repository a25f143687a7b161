#pragma once

#include <cstdint>
#include <map>
#include <mutex>

// The connections of the local MCP server that wait for a request head.
namespace tarn::mcp::server {

// When every connection slot is taken, the connection that has waited longest for its request head
// gives its slot to a new one: a crowd of silent or trickling clients cannot lock others out, and
// a client that sends its request promptly is served.
class WaitingHeads {
public:
    // Registers the socket as waiting; the ticket withdraws it.
    std::uint64_t add(int socket);
    // Withdraws a waiting socket; a socket already cut off is not there any more.
    void remove(std::uint64_t ticket);
    // Shuts down the socket that has waited longest, so that its pending read ends; false when
    // no socket waits.
    bool cut_off_oldest();

private:
    std::mutex mutex_;
    std::uint64_t next_ticket_ = 0;
    // Tickets grow with time, so the first entry is the oldest.
    std::map<std::uint64_t, int> sockets_;
};

} // namespace tarn::mcp::server
