#include "mcp/client/commands.hpp"

#include "commands/command_names.hpp"
#include "mcp/client/manager.hpp"
#include "mcp/client/secrets.hpp"
#include "mcp/client/secure_connect.hpp"

namespace tarn::mcp::client {

namespace {

namespace asio = boost::asio;
using namespace commands::names;

Json tool_list(const std::vector<McpToolDef>& tools) {
    Json list = Json::array();
    for (const auto& tool : tools) {
        list.push_back(write_tool_def(tool));
    }
    return list;
}

asio::awaitable<CommandResult> mcp_connect(Args args) {
    TARN_CO_TRY(manager, args.state<McpClientManager>("state"));
    TARN_CO_TRY(config, args.required<McpServerConfig>("config"));
    TARN_CO_TRY(tools,
                co_await connect_with_secrets(args.app().runtime(), *manager, std::move(config)));
    co_return tool_list(tools);
}

asio::awaitable<CommandResult> mcp_disconnect(Args args) {
    TARN_CO_TRY(manager, args.state<McpClientManager>("state"));
    TARN_CO_TRY(server_id, args.required<std::string>("serverId"));
    co_await manager->disconnect(std::move(server_id));
    co_return Json(nullptr);
}

asio::awaitable<CommandResult> mcp_list_servers(Args args) {
    TARN_CO_TRY(manager, args.state<McpClientManager>("state"));
    co_return co_await manager->list_servers();
}

asio::awaitable<CommandResult> mcp_list_tools(Args args) {
    TARN_CO_TRY(manager, args.state<McpClientManager>("state"));
    const auto pairs = co_await manager->list_all_tools();
    Json list = Json::array();
    for (const auto& [server_id, tool] : pairs) {
        list.push_back(Json::array({server_id, write_tool_def(tool)}));
    }
    co_return list;
}

asio::awaitable<CommandResult> mcp_call_tool(Args args) {
    TARN_CO_TRY(manager, args.state<McpClientManager>("state"));
    TARN_CO_TRY(server_id, args.required<std::string>("serverId"));
    TARN_CO_TRY(tool_name, args.required<std::string>("toolName"));
    TARN_CO_TRY(arguments, args.required<Json>("arguments"));
    WireJson wire_arguments(arguments);
    TARN_CO_TRY(result, co_await manager->call_tool(std::move(server_id), std::move(tool_name),
                                                    std::move(wire_arguments)));
    co_return write_tool_result(result);
}

// The load, save and delete commands of one kind of secret.
struct SecretCommands {
    const char* load;
    const char* save;
    const char* remove;
    // The argument of the save command that holds the map.
    const char* map_key;
    SecretKind kind;
};

void add_secret_commands(commands::Registry& registry, const SecretCommands& names) {
    const SecretKind kind = names.kind;
    registry.add_async(names.load, [kind](Args args) -> asio::awaitable<CommandResult> {
        TARN_CO_TRY(server_id, args.required<std::string>("serverId"));
        TARN_CO_TRY(map,
                    co_await run_load_secrets(args.app().runtime(), std::move(server_id), kind));
        co_return json::write(map);
    });
    const std::string map_key = names.map_key;
    registry.add_async(names.save, [kind, map_key](Args args) -> asio::awaitable<CommandResult> {
        TARN_CO_TRY(server_id, args.required<std::string>("serverId"));
        TARN_CO_TRY(map, args.required<StringMap>(map_key));
        TARN_CO_CHECK(co_await run_save_secrets(args.app().runtime(), std::move(server_id),
                                                std::move(map), kind));
        co_return Json(nullptr);
    });
    registry.add_async(names.remove, [kind](Args args) -> asio::awaitable<CommandResult> {
        TARN_CO_TRY(server_id, args.required<std::string>("serverId"));
        TARN_CO_CHECK(
            co_await run_delete_secrets(args.app().runtime(), std::move(server_id), kind));
        co_return Json(nullptr);
    });
}

} // namespace

void add_commands(commands::Registry& registry) {
    registry.add_async("mcp_connect", mcp_connect);
    registry.add_async("mcp_disconnect", mcp_disconnect);
    registry.add_async("mcp_list_servers", mcp_list_servers);
    registry.add_async("mcp_list_tools", mcp_list_tools);
    registry.add_async("mcp_call_tool", mcp_call_tool);
    add_secret_commands(registry, {"mcp_load_server_secrets", "mcp_save_server_secrets",
                                   "mcp_delete_server_secrets", "headers", kHeaderSecrets});
    add_secret_commands(registry, {"mcp_load_server_env_secrets", "mcp_save_server_env_secrets",
                                   "mcp_delete_server_env_secrets", "env", kEnvSecrets});
}

} // namespace tarn::mcp::client
