#pragma once

#include <chrono>

#include "web/common/web_client.hpp"

namespace tarn::web::common {

// The system's name lookup run as `getent ahosts` in a process of its own, killed at the
// deadline: a lookup stuck on a name server that never answers holds nothing past it.
Resolver system_resolver_until(std::chrono::steady_clock::time_point deadline);

// The system network with that resolver (and the test's hosts routed, as system_web_network).
WebNetwork system_web_network_until(std::chrono::steady_clock::time_point deadline);

// The addresses of the STREAM lines of `getent ahosts` output, in order, each once.
std::vector<std::string> getent_stream_addresses(std::string_view output);

} // namespace tarn::web::common
