#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "remote/direct/connection_map.hpp"
#include "remote/direct/ended_log.hpp"
#include "remote/direct/inflow.hpp"

namespace tarn::remote::direct {

class HostServer;

// The running host: its server and the port it listens on.
struct ServerHandle {
    std::shared_ptr<HostServer> server;
    std::uint16_t port = 0;
};

// The direct link's shared state, registered once at start: the connections of both sides, the
// host's server slot and the counter client ids come from.
struct RemoteDirectState {
    std::shared_ptr<ConnectionMap> host_connections = std::make_shared<ConnectionMap>();
    std::shared_ptr<ConnectionMap> client_connections = std::make_shared<ConnectionMap>();
    // Serialises start, status and stop; never held across a network wait.
    std::mutex server_mutex;
    std::optional<ServerHandle> server;
    std::atomic<std::uint64_t> client_ids{0};
    std::shared_ptr<SideInflow> client_inflow = std::make_shared<SideInflow>();
    std::shared_ptr<EndedLog> client_ended_log = std::make_shared<EndedLog>();
};

} // namespace tarn::remote::direct
