#pragma once

#include <cstdint>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "remote/direct/connection_map.hpp"
#include "remote/direct/ended_log.hpp"
#include "remote/direct/events.hpp"
#include "remote/direct/inflow.hpp"
#include "remote/direct/link_socket.hpp"

namespace tarn::remote::direct {

// What one connection of the direct link needs to run.
struct LinkContext {
    std::shared_ptr<ConnectionMap> connections;
    EventSink emit;
    const EventNames* events = nullptr;
    // What the side's connections have handed the window and it has not taken yet.
    std::shared_ptr<SideInflow> inflow;
    std::shared_ptr<EndedLog> ended_log;
    // Kept for as long as the connection runs.
    std::shared_ptr<const void> hold;
};

// Registers the connection under `id` with its outgoing `queue` and starts its writer and reader
// tasks on the socket's strand. The reader reports every text message, no faster than the window
// takes them, ends on the peer's Close or any read error, then removes the entry, drops what is
// still queued, closes the socket and reports the end once. With `report_open`, the opening is
// reported first. Cutting the queue off closes the socket.
void run_link(std::shared_ptr<LinkSocket> socket, std::shared_ptr<OutgoingQueue> queue,
              std::uint64_t id, LinkContext context, bool report_open);

} // namespace tarn::remote::direct
