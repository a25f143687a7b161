/*
 * Builds the client's half of the "initialize" exchange and reads the server's half leniently.
 * Members of an unexpected type are treated as absent instead of failing, so only the version
 * check can refuse an answer. The summary is built separately from that check and decides nothing.
 */
#include "mcp/client/handshake.hpp"

#include "platform/json/json.hpp"

namespace tarn::mcp::client {

namespace {

// The member when it is a string, cut.
void copy_text(const WireJson& from, const char* key, WireJson& to) {
    auto found = from.find(key);
    if (found != from.end() && found->is_string()) {
        to[key] = bounded_server_text(found->get_ref<const std::string&>());
    }
}

} // namespace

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
    // No result, a result that is no object and a version such as the number 2 all keep the latest
    // version set above.
    if (result && result->is_object()) {
        auto found = result->find("protocolVersion");
        if (found != result->end() && found->is_string()) {
            version = found->get<std::string>();
        }
    }
    return server::validate_negotiated_protocol_version(transport, version);
}

std::string initialize_summary(const std::optional<WireJson>& result) {
    WireJson summary = WireJson::object();
    if (!result || !result->is_object()) {
        return to_json_text(summary);
    }
    copy_text(*result, "protocolVersion", summary);
    auto info = result->find("serverInfo");
    if (info != result->end() && info->is_object()) {
        WireJson named = WireJson::object();
        copy_text(*info, "name", named);
        copy_text(*info, "version", named);
        // Written even when neither member was a string: {"protocolVersion": 5, "serverInfo":
        // {"name": "x"}} gives {"serverInfo":{"name":"x"}}, and an empty serverInfo stays {}.
        summary["serverInfo"] = std::move(named);
    }
    return to_json_text(summary);
}

} // namespace tarn::mcp::client
