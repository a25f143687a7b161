#include "interface_endpoints.hpp"

#include "endpoints.hpp"

namespace tarn::interface_endpoints {

Json endpoint_overrides() {
    Json overrides = Json::object();
    for (const auto& endpoint : kEndpointVariables) {
        if (auto url = endpoints::test_override(endpoint.variable)) {
            overrides[std::string(endpoint.key)] = std::move(*url);
        }
    }
    return overrides;
}

void add_interface_endpoint_commands(command_registry::Registry& registry) {
    registry.add_sync("interface_endpoint_overrides",
                      [](const command_registry::Args&) -> command_registry::CommandResult {
                          return endpoint_overrides();
                      });
}

} // namespace tarn::interface_endpoints
