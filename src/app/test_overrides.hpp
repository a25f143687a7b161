#pragma once

#include <array>
#include <string_view>

#include "platform/json/json.hpp"
#include "product/endpoints.hpp"

// The interface keeps the defaults of the outside addresses it calls and of its model stall
// limits itself, and runs chats on the host. Tests change that through these environment
// variables, which the interface asks for at start; nothing else sets them.
namespace tarn::app {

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
    EndpointVariable{"modelHub", "VESKTARN_HF_URL"},
    EndpointVariable{"extensionCatalog", "VESKTARN_EXTENSION_CATALOG_URL"},
    EndpointVariable{"cloudService", "VESKTARN_CLOUD_SERVICE_URL"},
    EndpointVariable{"relayService", "VESKTARN_RELAY_SERVICE_URL"},
    EndpointVariable{"trellinService", product::kTrellinService.override_variable},
};

// Milliseconds; replaces every stall limit of model requests (answered as "modelStallLimitMs").
inline constexpr std::string_view kModelStallLimitVariable = "VESKTARN_MODEL_STALL_LIMIT_MS";

// An agent id: chats then run their tools in that agent's container, as the agent's own turns do
// (answered as "chatContainerAgentId").
inline constexpr std::string_view kChatContainerAgentVariable = "VESKTARN_CHAT_CONTAINER_AGENT";

// What a test set, by the interface's names; variables not set, empty or not valid are left out.
Json test_overrides();

} // namespace tarn::app
