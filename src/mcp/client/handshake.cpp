#include "mcp/client/handshake.hpp"

namespace tarn::mcp::client {

WireJson initialize_params() {
    WireJson client_info = WireJson::object();
    client_info["name"] = kClientName;
    client_info["version"] = kClientVersion;
    return WireJson{{"capabilities", WireJson::object()},
                    {"clientInfo", std::move(client_info)},
                    {"protocolVersion", server::kLatestProtocolVersion}};
}

Result<std::string> validate_initialize_result(McpTransport transport,
                                               const std::optional<WireJson>& result) {
    std::string version(server::kLatestProtocolVersion);
    if (result && result->is_object()) {
        auto found = result->find("protocolVersion");
        if (found != result->end() && found->is_string()) {
            version = found->get<std::string>();
        }
    }
    return server::validate_negotiated_protocol_version(transport, version);
}

} // namespace tarn::mcp::client
