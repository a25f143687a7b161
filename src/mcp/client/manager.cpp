/*
 * Opens connections to MCP servers, keeps them in a map by server id, runs tool calls over them
 * and ends them. A new connection is initialized and asked for its tools before it enters the map,
 * so a failed connect leaves an existing entry for the same id untouched. Lookups take a shared
 * pointer out under the map lock and go on with the map unlocked. Every orderly end passes through
 * retire, whose atomic flag lets one caller do the shutdown while later callers return at once. A
 * tool call checks that flag after waiting for its connection's lock.
 */
#include "mcp/client/manager.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <fmt/format.h>

#include "mcp/client/handshake.hpp"
#include "mcp/client/log_target.hpp"
#include "platform/log/logger.hpp"
#include "platform/process/interactive_child.hpp"
#include "platform/text/ascii.hpp"

namespace tarn::mcp::client {

namespace {

namespace asio = boost::asio;
namespace process = platform::process;
using platform::runtime::Runtime;

std::optional<pid_t> stdio_child(const McpConnection& connection) {
    if (auto* stdio = std::get_if<std::unique_ptr<StdioTransport>>(&connection.transport)) {
        return (*stdio)->pid();
    }
    return std::nullopt;
}

} // namespace

// Members are initialized in the order the class declares them, so config, tools, child and
// version are copied out before connection, declared last, takes the opened value by move.
// Declaring connection earlier would make the others read a moved-from object.
McpClientManager::Registered::Registered(asio::any_io_executor executor, McpConnection opened)
    : config(opened.config), tools(opened.tools), child(stdio_child(opened)),
      negotiated_version(opened.protocol_version()),
      connection(std::move(executor), std::move(opened)) {}

std::optional<std::string> McpClientManager::Registered::protocol_version() const {
    std::lock_guard lock(version_mutex);
    return negotiated_version;
}

// Has its own mutex because a tool call writes the version while listings read it without holding
// the connection's exchange lock.
void McpClientManager::Registered::note_protocol_version(std::optional<std::string> version) {
    std::lock_guard lock(version_mutex);
    negotiated_version = std::move(version);
}

McpClientManager::McpClientManager(Runtime& runtime, StatusSink on_status)
    : runtime_(runtime), on_status_(std::move(on_status)), connections_(runtime.executor()) {}

McpClientManager::~McpClientManager() {
    // A destructor cannot suspend, so it tries the lock once and leaves when somebody else holds
    // it.
    auto map = connections_.try_lock();
    if (!map) {
        return;
    }
    for (auto& [id, shared] : **map) {
        // Setting the flag here makes a later retire of the same connection return early, so the
        // process group is not ended twice. HTTP connections are marked but get no shutdown
        // exchange.
        if (!shared->retired.exchange(true) && shared->child) {
            process::end_process_group(*shared->child);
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
        // Trimming first makes a command of nothing but whitespace count as missing.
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
    // Moved last, because the checks and both transports read the configuration before this point.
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
        const std::string output = co_await connection.stopped_server_output();
        if (connection.server_stopped()) {
            error = with_error_output(fmt::format("{}. MCP server '{}' stopped while connecting.",
                                                  error, connection.config.name),
                                      output);
        }
        co_await shutdown_connection(runtime_, connection);
        co_return fail(std::move(error));
    };
    std::optional<WireJson> params = initialize_params();
    auto initialized = co_await send_request(runtime_, connection, "initialize", std::move(params));
    if (!initialized) {
        co_return co_await abandon(std::move(initialized.error()));
    }
    TARN_LOG_INFO(kLogTarget, "[mcp] initialized server '{}': {}", connection.config.name,
                  initialize_summary(*initialized));
    if (auto applied = apply_initialize_result(connection, *initialized); !applied) {
        co_return co_await abandon(std::move(applied.error()));
    }
    // The protocol wants this notification after the initialize answer and before ordinary
    // requests, so it stands between applying that answer and asking for the tools. A notification
    // has no answer to wait for, which is why it bypasses send_request and goes to the transport
    // in use.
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
    // An absent result, one that is not an object, or one without a "tools" array is no failure:
    // the server is registered with no tools.
    if (*listed && listed->value().is_object()) {
        auto tools = listed->value().find("tools");
        if (tools != listed->value().end() && tools->is_array()) {
            // The limit applies to the raw count, before any entry is read or left out, and
            // exceeding it ends the connection instead of shortening the list.
            if (tools->size() > kMaxToolsPerServer) {
                co_return co_await abandon(fmt::format(
                    "MCP server '{}' lists {} tools; at most {} are accepted from one server",
                    connection.config.name, tools->size(), kMaxToolsPerServer));
            }
            // A list that does not read as a whole leaves the connection without tools.
            McpToolListing listing = read_tool_list(*tools).value_or(McpToolListing{});
            if (listing.left_out > 0) {
                TARN_LOG_WARN(kLogTarget,
                              "[mcp] MCP server '{}' listed {} tools that were left out: a name "
                              "empty, longer than {} bytes or with hidden characters, or an "
                              "input schema larger than {} KiB",
                              connection.config.name, listing.left_out, kMaxToolNameBytes,
                              kMaxToolSchemaBytes >> 10);
            }
            connection.tools = std::move(listing.tools);
        }
    }
    // Tools and id are copied here because the next step moves the connection into its shared
    // record.
    std::vector<McpToolDef> tools = connection.tools;
    const std::string id = connection.config.id;
    auto shared = std::make_shared<Registered>(runtime_.executor(), std::move(connection));
    SharedConnection replaced;
    {
        auto map = co_await connections_.lock();
        // try_emplace leaves an existing entry alone and reports inserted as false; the exchange
        // then puts the new connection in its place and hands the old one out. Callers find either
        // the old or the new connection, with no gap between them.
        auto [slot, inserted] = map->try_emplace(id, shared);
        if (!inserted) {
            replaced = std::exchange(slot->second, shared);
        }
    }
    // Done after the map lock is released, since retiring may wait for a shutdown and would
    // otherwise hold up calls to every server.
    if (replaced) {
        co_await retire(std::move(replaced));
    }
    co_return tools;
}

asio::awaitable<void> McpClientManager::unregister(const std::string& server_id,
                                                   const SharedConnection& shared) {
    auto map = co_await connections_.lock();
    auto found = map->find(server_id);
    // Compares pointers and not just ids: a connect may have replaced the entry since the caller
    // looked it up, and erasing by id alone would remove the newer connection.
    if (found != map->end() && found->second == shared) {
        map->erase(found);
    }
}

asio::awaitable<void> McpClientManager::shut_down_when_free(Runtime& runtime,
                                                            SharedConnection shared) {
    // The by-value shared pointer keeps the record alive while this waits, even when it runs
    // detached and the map has dropped its entry. The function is static and takes the runtime as
    // an argument, so it reads nothing from the manager.
    auto connection = co_await shared->connection.lock();
    co_await shutdown_connection(runtime, *connection);
}

asio::awaitable<void> McpClientManager::retire(SharedConnection shared) {
    // The exchange returns the previous value, so the first caller sees false and goes on, and all
    // later ones stop here.
    if (shared->retired.exchange(true)) {
        co_return;
    }
    if (!shared->child) {
        // Getting the lock without waiting means no exchange is running, so the session can be
        // closed right here.
        if (auto idle = shared->connection.try_lock()) {
            co_await shutdown_connection(runtime_, **idle);
            co_return;
        }
        // Requests of the HTTP server still wait for their answers: the session is closed after
        // them, and nobody waits for that.
        asio::co_spawn(runtime_.executor(), shut_down_when_free(runtime_, std::move(shared)),
                       asio::detached);
        co_return;
    }
    // Killed first, so requests waiting for its answers end now rather than at their limit.
    process::end_process_group(*shared->child);
    // Waits for the exchange in progress, if there is one, to release the lock, and then for the
    // shutdown itself.
    co_await shut_down_when_free(runtime_, std::move(shared));
}

asio::awaitable<void> McpClientManager::disconnect(std::string server_id) {
    SharedConnection removed;
    {
        auto map = co_await connections_.lock();
        auto found = map->find(server_id);
        // Disconnecting an unknown id does nothing, so repeating a disconnect is harmless.
        if (found == map->end()) {
            co_return;
        }
        // The pointer is moved out before the erase so that the record can be retired after this
        // block has released the map lock.
        removed = std::move(found->second);
        map->erase(found);
    }
    co_await retire(std::move(removed));
    TARN_LOG_INFO(kLogTarget, "[mcp] disconnected server '{}'", server_id);
}

asio::awaitable<bool> McpClientManager::drop_stopped(SharedConnection shared,
                                                     const std::string& cause) {
    const std::string id = shared->config.id;
    // Unregistered first, so that new calls for this id report it as not connected while the
    // shutdown is still running.
    co_await unregister(id, shared);
    // Somebody else has already retired this connection, so no status event is sent for it.
    if (shared->retired.load()) {
        co_return false;
    }
    // Passes a copy of the pointer, because the log line and the event below still read the
    // configuration.
    co_await retire(shared);
    TARN_LOG_INFO(kLogTarget, "[mcp] server '{}' stopped and was disconnected: {}",
                  shared->config.name, cause);
    if (on_status_) {
        on_status_(Json{{"server_id", id},
                        {"name", shared->config.name},
                        {"status", "disconnected"},
                        {"error", cause}});
    }
    co_return true;
}

asio::awaitable<McpClientManager::ConnectionMap> McpClientManager::snapshot() {
    auto map = co_await connections_.lock();
    // Copies the shared pointers, not the connections. A listing can walk the copy without the
    // lock, and an entry removed meanwhile stays valid until the copy goes away.
    co_return *map;
}

Json connected_server_row(const McpServerConfig& config,
                          const std::optional<std::string>& protocol_version,
                          std::size_t tool_count) {
    // Without a negotiated version the latest known one stands in, and the tier and the warning
    // are worked out from that same value.
    const std::string version =
        protocol_version.value_or(std::string(server::kLatestProtocolVersion));
    Json row = write_server_config(config.redacted());
    row["negotiated_protocol_version"] = version;
    row["compatibility_tier"] =
        server::support_tier_name(server::support_tier_for_version(version));
    if (auto warning = server::protocol_compatibility_warning(config.transport, version)) {
        row["compatibility_warning"] = *warning;
    }
    row["tool_count"] = tool_count;
    return row;
}

asio::awaitable<Json> McpClientManager::list_servers() {
    ConnectionMap copy = co_await snapshot();
    Json rows = Json::array();
    for (auto& [id, shared] : copy) {
        rows.push_back(
            connected_server_row(shared->config, shared->protocol_version(), shared->tools.size()));
    }
    co_return rows;
}

// Pairs each tool with its server's id, so a tool "search" on servers "a" and "b" appears twice,
// told apart by the id. The order of servers follows the unordered map and is not fixed.
asio::awaitable<std::vector<std::pair<std::string, McpToolDef>>>
McpClientManager::list_all_tools() {
    ConnectionMap copy = co_await snapshot();
    std::vector<std::pair<std::string, McpToolDef>> pairs;
    for (auto& [id, shared] : copy) {
        for (const auto& tool : shared->tools) {
            pairs.emplace_back(id, tool);
        }
    }
    co_return pairs;
}

asio::awaitable<Result<McpToolResult>>
McpClientManager::call_tool(std::string server_id, std::string tool_name, WireJson arguments) {
    const auto not_connected = fmt::format("MCP server '{}' not connected", server_id);
    SharedConnection shared;
    {
        auto map = co_await connections_.lock();
        auto found = map->find(server_id);
        if (found == map->end()) {
            co_return fail(not_connected);
        }
        shared = found->second;
    }
    // Waits for this connection's turn with the map already unlocked, so a slow server delays only
    // its own callers.
    auto connection = co_await shared->connection.lock();
    // The connection may have been retired during that wait; sending on it now would use a
    // transport that is being, or has been, shut down.
    if (shared->retired.load()) {
        co_return fail(not_connected);
    }
    std::optional<WireJson> params =
        WireJson{{"arguments", std::move(arguments)}, {"name", std::move(tool_name)}};
    auto answer = co_await send_request(runtime_, *connection, "tools/call", std::move(params));
    // Recorded after failed requests too, since the exchange may have negotiated anew before it
    // failed.
    shared->note_protocol_version(connection->protocol_version());
    // The stopped state and the output are read while the lock is still held, because both belong
    // to the guarded connection.
    const bool stopped = connection->server_stopped();
    const std::string output = co_await connection->stopped_server_output();
    // Must come before drop_stopped: retiring a server with a child takes this same lock, and the
    // call would otherwise wait for itself.
    connection.unlock();
    if (!answer) {
        const std::string cause = std::move(answer.error());
        // drop_stopped runs only for a stopped server. When it returns false because a disconnect
        // came first, the caller gets the plain cause without the advice to reconnect.
        const bool dropped =
            stopped && co_await drop_stopped(shared, with_error_output(cause, output));
        if (dropped) {
            co_return fail(with_error_output(
                fmt::format("{}. MCP server '{}' stopped and was disconnected; reconnect it to "
                            "use its tools.",
                            cause, shared->config.name),
                output));
        }
        co_return fail(cause);
    }
    // The request succeeded but brought no result, so a substitute result is returned instead of
    // an error.
    if (!*answer) {
        co_return no_result_substitute();
    }
    auto result = read_tool_result(**answer);
    if (!result) {
        // The raw answer can be of any length, so the whole message is bounded before it becomes
        // an error.
        co_return fail(bounded_server_text(fmt::format("Failed to parse tool result: {} — raw: {}",
                                                       result.error(), (*answer)->dump())));
    }
    co_return std::move(*result);
}

} // namespace tarn::mcp::client
