#pragma once

#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "mcp/client/config.hpp"
#include "platform/keychain/keychain.hpp"
#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"

// The secret headers and environment values of outside MCP servers in the desktop keychain: per
// server id one entry for each, a compact JSON object of strings. Every call blocks on the
// keychain; the commands run them through run_mcp_secret_operation.
namespace tarn::mcp::client {

// Which of a server's two entries.
struct SecretKind {
    std::string_view account_suffix;
    std::string_view label;
};
inline constexpr SecretKind kHeaderSecrets{"", "headers"};
inline constexpr SecretKind kEnvSecrets{":env", "environment variables"};

// The keychain service of every MCP server secret.
std::string mcp_secrets_service();

// The entry of the trimmed server id followed by the suffix.
Result<platform::keychain::Entry> entry_for_account(std::string_view server_id,
                                                    std::string_view account_suffix);
// The stored map, empty when there is no entry.
Result<StringMap> load_secret_map(const platform::keychain::Entry& entry, std::string_view label);
// An empty map deletes the entry.
Status save_secret_map(const platform::keychain::Entry& entry, const StringMap& map,
                       std::string_view label);
Status delete_secret_map(const platform::keychain::Entry& entry, std::string_view label);

Result<StringMap> load_secrets(std::string_view server_id, SecretKind kind);
// Replaces what was stored; when deleting for an empty map fails, it is tried once more.
Status save_secrets(std::string_view server_id, const StringMap& map, SecretKind kind);
Status delete_secrets(std::string_view server_id, SecretKind kind);

// The three operations on the blocking pool under the keychain's time limit, named
// "MCP server {label}" in a time-out.
boost::asio::awaitable<Result<StringMap>> run_load_secrets(platform::runtime::Runtime& runtime,
                                                           std::string server_id, SecretKind kind);
boost::asio::awaitable<Status> run_save_secrets(platform::runtime::Runtime& runtime,
                                                std::string server_id, StringMap map,
                                                SecretKind kind);
boost::asio::awaitable<Status> run_delete_secrets(platform::runtime::Runtime& runtime,
                                                  std::string server_id, SecretKind kind);

} // namespace tarn::mcp::client
