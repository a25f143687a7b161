#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/record.hpp"

// Under which addresses another device can reach this machine's direct-link host.
namespace tarn::remote::direct {

struct DirectHostAddress {
    std::string address;
    std::string kind; // "tailscale", "lan" or "hostname"
};

// What the list is made from: the local address the system would use to reach a target
// ("a.b.c.d:port"), and the machine's host name.
struct AddressProbes {
    std::function<std::optional<std::string>(std::string_view target)> route_source_ip;
    std::function<std::optional<std::string>()> local_hostname;
};

// The system's own probes: a UDP socket connected to the target (which sends nothing) and
// gethostname.
AddressProbes system_address_probes();

// At most one entry of each kind, in the order tailscale, lan, hostname: the source address
// towards the tailnet's resolver when it is in 100.64.0.0/10, the one towards a public address
// when it is private (10/8, 172.16/12, 192.168/16), and the host name in lower case ending in
// ".local".
std::vector<DirectHostAddress> host_addresses(const AddressProbes& probes);

} // namespace tarn::remote::direct

TARN_JSON_RECORD(tarn::remote::direct::DirectHostAddress, address, kind);
