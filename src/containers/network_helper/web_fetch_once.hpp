#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "containers/network_helper/helper_protocol.hpp"
#include "containers/runtime/container_runtime.hpp"
#include "platform/result.hpp"

namespace tarn::containers::network_helper {

inline constexpr std::size_t kHelperBodyLimit = 524'288;
inline constexpr std::chrono::milliseconds kHelperRunLimit{15'000};

// One hop of a web fetch made from inside an agent's container network.
struct HelperFetch {
    std::uint16_t status = 0;
    std::optional<std::string> content_type;
    std::optional<std::string> location;
    std::string body;
    bool truncated = false; // the body reached the limit
};

// Starts the helper with `engine_args`, writes `config` to it, waits at most `limit` and parses
// what it printed, read only to the head and kHelperBodyLimit bytes of body (a helper printing
// more is stopped there). Errors: "Failed to start web helper container: {}", "Failed to write
// helper config: {}", "Web helper timed out after {}ms", "Web helper process error: {}", "Web
// helper failed: {}" and those of parse_http_response.
Result<NetworkHelperResponse>
run_network_helper_container(const std::string& runtime_bin,
                             const std::vector<std::string>& engine_args, const std::string& config,
                             std::chrono::milliseconds limit);

// Where curl connects instead of resolving the name itself: "host:port:address" entries
// (resolve) and "host:port:connect-host:connect-port" entries (connect-to).
struct HelperConnection {
    std::vector<std::string> resolve;
    std::vector<std::string> connect_to;
};

// Fetches `url` once through a helper on the agent's container network. Errors: "No container
// for agent '{}'" and those of the run.
Result<HelperFetch> web_fetch_once(const runtime::ContainerRuntime& runtime,
                                   const std::string& agent_id, const std::string& url,
                                   const HelperConnection& connection = {},
                                   std::chrono::milliseconds limit = kHelperRunLimit);

} // namespace tarn::containers::network_helper
