#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "mcp/server/protocol.hpp"
#include "platform/json/json.hpp"
#include "platform/json/record.hpp"
#include "platform/result.hpp"

// The configuration of one outside MCP server as the interface keeps it, and the rules that keep
// its secret values out of what goes back to the interface.
namespace tarn::mcp::client {

using McpTransport = server::McpTransport;
using StringMap = std::map<std::string, std::string>;

struct McpServerConfig {
    std::string id;
    std::string name;
    McpTransport transport = McpTransport::Stdio;
    bool enabled = true;
    std::string command;
    std::vector<std::string> args;
    std::optional<std::string> cwd;
    std::optional<std::string> install_path;
    StringMap env;
    std::vector<std::string> env_keys;
    bool has_secure_env = false;
    std::optional<std::string> url;
    StringMap headers;
    bool has_secure_headers = false;

    // A copy without any secret value: environment names move to env_keys, headers are dropped.
    McpServerConfig redacted() const;
    // Fills env from the keychain's map for every name of env_keys the record lacks; a value the
    // record carries wins. On failure the record is partly changed and is to be dropped.
    Status hydrate_env_from_secure_store(const StringMap& secure_env);
};

// From an object by key, or from an array of the values in declared order (2 to 14 of them).
Result<McpServerConfig> read_server_config(const Json& value);
// All fourteen keys in declared order.
Json write_server_config(const McpServerConfig& config);

// Trimmed, without empty names, sorted by bytes, without duplicates.
std::vector<std::string> normalize_env_keys(const std::vector<std::string>& names);
bool is_valid_env_name(const std::string& name);
Status validate_env_map(const StringMap& env);

} // namespace tarn::mcp::client

template <> struct tarn::json::Codec<tarn::mcp::client::McpServerConfig> {
    static Result<tarn::mcp::client::McpServerConfig> read(const Json& value) {
        return tarn::mcp::client::read_server_config(value);
    }
    static Json write(const tarn::mcp::client::McpServerConfig& config) {
        return tarn::mcp::client::write_server_config(config);
    }
};
