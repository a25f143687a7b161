#include "mcp/client/manager.hpp"

#include <fmt/format.h>

#include "mcp/client/handshake.hpp"
#include "mcp/client/log_target.hpp"
#include "platform/log/logger.hpp"
#include "platform/text/ascii.hpp"

namespace tarn::mcp::client {

namespace {

namespace asio = boost::asio;
using platform::runtime::AsyncMutex;
using platform::runtime::Runtime;

std::string rendering(const std::optional<WireJson>& result) {
    return result ? result->dump() : "None";
}

} // namespace

McpClientManager::McpClientManager(Runtime& runtime)
    : runtime_(runtime), connections_(runtime.executor()) {}

McpClientManager::~McpClientManager() {
    auto map = connections_.try_lock();
    if (!map) {
        return;
    }
    for (auto& [id, shared] : **map) {
        auto connection = shared->try_lock();
        if (!connection) {
            continue;
        }
        if (auto* stdio = std::get_if<std::unique_ptr<StdioTransport>>(&(*connection)->transport)) {
            (*stdio)->kill_now();
        }
    }
}

asio::awaitable<Result<McpConnection>> McpClientManager::open_connection(McpServerConfig config) {
    McpConnection connection;
    if (config.transport == McpTransport::StreamableHttp) {
        auto http = HttpTransport::open(config);
        if (!http) {
            co_return fail(std::move(http.error()));
        }
        connection.transport = std::move(*http);
    } else {
        if (platform::text::trim(config.command).empty()) {
            co_return fail("A stdio MCP server needs a command.");
        }
        TARN_CO_CHECK(validate_env_map(config.env));
        auto stdio = StdioTransport::start(runtime_.executor(), config);
        if (!stdio) {
            co_return fail(std::move(stdio.error()));
        }
        connection.transport = std::move(*stdio);
    }
    connection.config = std::move(config);
    co_return connection;
}

asio::awaitable<Result<std::vector<McpToolDef>>> McpClientManager::connect(McpServerConfig config) {
    auto opened = co_await open_connection(std::move(config));
    if (!opened) {
        co_return fail(std::move(opened.error()));
    }
    McpConnection& connection = *opened;
    // From here on a failure ends what was opened.
    auto abandon = [&](std::string error) -> asio::awaitable<Result<std::vector<McpToolDef>>> {
        co_await shutdown_connection(runtime_, connection);
        co_return fail(std::move(error));
    };
    std::optional<WireJson> params = initialize_params();
    auto initialized = co_await send_request(runtime_, connection, "initialize", std::move(params));
    if (!initialized) {
        co_return co_await abandon(std::move(initialized.error()));
    }
    TARN_LOG_INFO(kLogTarget, "[mcp] initialized server '{}': {}", connection.config.name,
                  rendering(*initialized));
    if (auto applied = apply_initialize_result(connection, *initialized); !applied) {
        co_return co_await abandon(std::move(applied.error()));
    }
    Status notified;
    if (auto* stdio = std::get_if<std::unique_ptr<StdioTransport>>(&connection.transport)) {
        notified = co_await (*stdio)->notify("notifications/initialized");
    } else {
        auto& http = std::get<std::unique_ptr<HttpTransport>>(connection.transport);
        notified = co_await http->notify(runtime_, "notifications/initialized");
    }
    if (!notified) {
        co_return co_await abandon(std::move(notified.error()));
    }
    auto listed = co_await send_request(runtime_, connection, "tools/list", std::nullopt);
    if (!listed) {
        co_return co_await abandon(std::move(listed.error()));
    }
    if (*listed && listed->value().is_object()) {
        auto tools = listed->value().find("tools");
        if (tools != listed->value().end() && tools->is_array()) {
            // A list that does not read as a whole leaves the connection without tools.
            connection.tools = read_tool_list(*tools).value_or(std::vector<McpToolDef>{});
        }
    }
    std::vector<McpToolDef> tools = connection.tools;
    const std::string id = connection.config.id;
    auto shared =
        std::make_shared<AsyncMutex<McpConnection>>(runtime_.executor(), std::move(connection));
    SharedConnection replaced;
    {
        auto map = co_await connections_.lock();
        auto [slot, inserted] = map->try_emplace(id, shared);
        if (!inserted) {
            replaced = std::exchange(slot->second, shared);
        }
    }
    if (replaced) {
        auto old = co_await replaced->lock();
        co_await shutdown_connection(runtime_, *old);
    }
    co_return tools;
}

asio::awaitable<void> McpClientManager::disconnect(std::string server_id) {
    auto map = co_await connections_.lock();
    auto found = map->find(server_id);
    if (found == map->end()) {
        co_return;
    }
    SharedConnection removed = std::move(found->second);
    map->erase(found);
    {
        auto connection = co_await removed->lock();
        co_await shutdown_connection(runtime_, *connection);
        TARN_LOG_INFO(kLogTarget, "[mcp] disconnected server '{}'", server_id);
    }
}

asio::awaitable<McpClientManager::ConnectionMap> McpClientManager::snapshot() {
    auto map = co_await connections_.lock();
    co_return *map;
}

Json connected_server_row(const McpConnection& connection) {
    const std::string version =
        connection.protocol_version().value_or(std::string(server::kLatestProtocolVersion));
    Json row = write_server_config(connection.config.redacted());
    row["negotiated_protocol_version"] = version;
    row["compatibility_tier"] =
        server::support_tier_name(server::support_tier_for_version(version));
    if (auto warning =
            server::protocol_compatibility_warning(connection.config.transport, version)) {
        row["compatibility_warning"] = *warning;
    }
    row["tool_count"] = connection.tools.size();
    return row;
}

asio::awaitable<Json> McpClientManager::list_servers() {
    ConnectionMap copy = co_await snapshot();
    Json rows = Json::array();
    for (auto& [id, shared] : copy) {
        auto connection = co_await shared->lock();
        rows.push_back(connected_server_row(*connection));
    }
    co_return rows;
}

asio::awaitable<std::vector<std::pair<std::string, McpToolDef>>>
McpClientManager::list_all_tools() {
    ConnectionMap copy = co_await snapshot();
    std::vector<std::pair<std::string, McpToolDef>> pairs;
    for (auto& [id, shared] : copy) {
        auto connection = co_await shared->lock();
        for (const auto& tool : connection->tools) {
            pairs.emplace_back(id, tool);
        }
    }
    co_return pairs;
}

asio::awaitable<Result<McpToolResult>>
McpClientManager::call_tool(std::string server_id, std::string tool_name, WireJson arguments) {
    SharedConnection shared;
    {
        auto map = co_await connections_.lock();
        auto found = map->find(server_id);
        if (found == map->end()) {
            co_return fail(fmt::format("MCP server '{}' not connected", server_id));
        }
        shared = found->second;
    }
    auto connection = co_await shared->lock();
    std::optional<WireJson> params =
        WireJson{{"arguments", std::move(arguments)}, {"name", std::move(tool_name)}};
    auto answer = co_await send_request(runtime_, *connection, "tools/call", std::move(params));
    if (!answer) {
        co_return fail(std::move(answer.error()));
    }
    if (!*answer) {
        co_return no_result_substitute();
    }
    auto result = read_tool_result(**answer);
    if (!result) {
        co_return fail(fmt::format("Failed to parse tool result: {} — raw: {}", result.error(),
                                   (*answer)->dump()));
    }
    co_return std::move(*result);
}

} // namespace tarn::mcp::client
