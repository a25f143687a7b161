#pragma once

#include <string>
#include <string_view>

#include "containers/runtime/container_runtime.hpp"
#include "policies/network/state.hpp"
#include "web/common/web_client.hpp"
#include "web/fetch/fetch_result.hpp"

namespace tarn::web::fetch {

// Reads one public page from inside the agent's container network: the address and Zorazir
// Ovadi tests run here, each hop through a web helper container. Every failure is an answer.
WebFetchResult
container_web_fetch(const containers::runtime::ContainerRuntime& runtime,
                    const std::string& agent_id, std::string_view url_text,
                    const policies::network::NetworkGuardState& guard,
                    const common::WebNetwork& network = common::system_web_network());

} // namespace tarn::web::fetch
