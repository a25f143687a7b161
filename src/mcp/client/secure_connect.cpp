/*
 * Completes a server's configuration with its stored secrets and then hands it to the connection
 * manager; a failed load ends the call before any connection attempt. The transport decides which
 * kind of secret is loaded. The configuration is taken by value, so the secrets go into this
 * call's own copy.
 */
#include "mcp/client/secure_connect.hpp"

#include "mcp/client/secrets.hpp"

namespace tarn::mcp::client {

namespace asio = boost::asio;

asio::awaitable<Result<std::vector<McpToolDef>>>
connect_with_secrets(platform::runtime::Runtime& runtime, McpClientManager& manager,
                     McpServerConfig config) {
    if (config.transport == McpTransport::StreamableHttp && config.headers.empty() &&
        config.has_secure_headers) {
        auto headers = co_await run_load_secrets(runtime, config.id, kHeaderSecrets);
        if (!headers) {
            co_return fail(std::move(headers.error()));
        }
        config.headers = std::move(*headers);
    }
    if (config.transport == McpTransport::Stdio &&
        (!config.env_keys.empty() || config.has_secure_env)) {
        auto env = co_await run_load_secrets(runtime, config.id, kEnvSecrets);
        if (!env) {
            co_return fail(std::move(env.error()));
        }
        // The configuration itself takes in the loaded values, and if it refuses them nothing is
        // connected.
        TARN_CO_CHECK(config.hydrate_env_from_secure_store(*env));
    }
    co_return co_await manager.connect(std::move(config));
}

} // namespace tarn::mcp::client
