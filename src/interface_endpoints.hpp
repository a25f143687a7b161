#pragma once

#include <array>
#include <string_view>

#include "command_registry.hpp"
#include "platform/json/json.hpp"

// The interface keeps the defaults of the outside addresses it calls itself. Tests point them at
// loopback fakes through these environment variables; the interface asks for them at start.
namespace tarn::interface_endpoints {

struct EndpointVariable {
    std::string_view key; // the interface's name of the address
    std::string_view variable;
};

inline constexpr std::array kEndpointVariables{
    EndpointVariable{"anthropicApi", "VESKTARN_ANTHROPIC_API_URL"},
    EndpointVariable{"openaiApi", "VESKTARN_OPENAI_API_URL"},
    EndpointVariable{"openrouterApi", "VESKTARN_OPENROUTER_API_URL"},
    EndpointVariable{"opencodeService", "VESKTARN_OPENCODE_SERVICE_URL"},
    EndpointVariable{"assetServer", "VESKTARN_ASSET_SERVER_URL"},
};

// The addresses a test set, by the interface's names; variables not set are left out.
Json endpoint_overrides();

void add_interface_endpoint_commands(command_registry::Registry& registry);

} // namespace tarn::interface_endpoints
