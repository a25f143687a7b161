/*
 * Exposes the direct link to the interface as named commands. add_commands() registers the
 * handlers; each reads its arguments from Args, calls the host, the client or a connection map,
 * and turns the outcome into a CommandResult. The handlers keep nothing themselves: what lasts
 * between calls lives in the shared RemoteDirectState, and events travel back through the sink
 * that window_events() makes when a host starts or a client connects.
 */
#include "remote/direct/commands.hpp"

#include "commands/command_names.hpp"
#include "remote/direct/client.hpp"
#include "remote/direct/host.hpp"
#include "remote/direct/host_addresses.hpp"
#include "remote/direct/real_path.hpp"

namespace tarn::remote::direct {

namespace {

namespace asio = boost::asio;
using namespace commands::names;

// The sink holds its own copy of the app handle, not a reference to `args`, because links go on
// calling it long after the command that made it has finished.
EventSink window_events(const Args& args) {
    return [app = args.app()](std::string_view event, const Json& payload,
                              std::function<void()> taken) {
        app.emit_then(event, payload, std::move(taken));
    };
}

// A missing port or address is passed on as an empty optional; start_host() then picks the default
// port and listens on every IPv4 interface.
asio::awaitable<CommandResult> host_start(Args args) {
    TARN_CO_TRY(state, args.state<RemoteDirectState>("state"));
    TARN_CO_TRY(port, args.optional<std::uint16_t>("port"));
    TARN_CO_TRY(address, args.optional<std::string>("address"));
    co_return to_command_result(
        start_host(*state, args.app().runtime().executor(), window_events(args), port, address));
}

asio::awaitable<CommandResult> report_host_status(Args args) {
    TARN_CO_TRY(state, args.state<RemoteDirectState>("state"));
    co_return json::write(direct::host_status(*state));
}

// Answers null whether or not a host was running, so stopping twice is no error.
asio::awaitable<CommandResult> host_stop(Args args) {
    TARN_CO_TRY(state, args.state<RemoteDirectState>("state"));
    stop_host(*state);
    co_return Json(nullptr);
}

// The host's or the client's connections.
using Side = std::shared_ptr<ConnectionMap> RemoteDirectState::*;

// `side` is a pointer to a member of the state, fixed at compile time, so one body serves both
// maps. An id that is gone from the chosen map makes send() fail, and that failure becomes the
// command's result.
template <Side side> asio::awaitable<CommandResult> send_text(Args args) {
    TARN_CO_TRY(state, args.state<RemoteDirectState>("state"));
    TARN_CO_TRY(id, args.required<std::uint64_t>("connectionId"));
    TARN_CO_TRY(data, args.required<std::string>("data"));
    co_return to_command_result(((*state).*side)->send(id, std::move(data)));
}

// Exists for the host side alone: trust concerns peers that connected to this computer, not those
// it chose to call.
asio::awaitable<CommandResult> trust_host_connection(Args args) {
    TARN_CO_TRY(state, args.state<RemoteDirectState>("state"));
    TARN_CO_TRY(id, args.required<std::uint64_t>("connectionId"));
    state->host_connections->trust(id);
    co_return Json(nullptr);
}

// An id that is already gone still answers null, so the interface may close a connection that has
// just ended by itself.
template <Side side> asio::awaitable<CommandResult> close_connection(Args args) {
    TARN_CO_TRY(state, args.state<RemoteDirectState>("state"));
    TARN_CO_TRY(id, args.required<std::uint64_t>("connectionId"));
    ((*state).*side)->close(id);
    co_return Json(nullptr);
}

asio::awaitable<CommandResult> list_host_addresses(Args args) {
    auto& runtime = args.app().runtime();
    auto addresses = co_await runtime.run_blocking(
        [] { return direct::host_addresses(system_address_probes()); });
    co_return json::write(addresses);
}

// The lambda may hold `path` by reference because this coroutine stays suspended, with its frame
// alive, until run_blocking() has finished.
asio::awaitable<CommandResult> host_real_path(Args args) {
    TARN_CO_TRY(path, args.required<std::string>("path"));
    auto& runtime = args.app().runtime();
    auto real = co_await runtime.run_blocking([&path] { return direct::real_path(path); });
    co_return to_command_result(std::move(real));
}

// The answer comes only once the websocket is open or has failed, and carries the new id that the
// send and close commands expect.
asio::awaitable<CommandResult> client_connect(Args args) {
    TARN_CO_TRY(state, args.state<RemoteDirectState>("state"));
    TARN_CO_TRY(url, args.required<std::string>("url"));
    const auto executor = args.app().runtime().executor();
    EventSink emit = window_events(args);
    auto id = co_await connect_client(*state, executor, std::move(emit), std::move(url));
    co_return to_command_result(std::move(id));
}

} // namespace

void add_commands(Registry& registry) {
    registry.add_async("remote_direct_host_start", host_start);
    registry.add_async("remote_direct_host_status", report_host_status);
    registry.add_async("remote_direct_host_send", send_text<&RemoteDirectState::host_connections>);
    registry.add_async("remote_direct_host_close",
                       close_connection<&RemoteDirectState::host_connections>);
    registry.add_async("remote_direct_host_trust", trust_host_connection);
    registry.add_async("remote_direct_host_stop", host_stop);
    registry.add_async("remote_direct_host_addresses", list_host_addresses);
    registry.add_async("remote_direct_host_real_path", host_real_path);
    registry.add_async("remote_direct_client_connect", client_connect);
    registry.add_async("remote_direct_client_send",
                       send_text<&RemoteDirectState::client_connections>);
    registry.add_async("remote_direct_client_close",
                       close_connection<&RemoteDirectState::client_connections>);
}

} // namespace tarn::remote::direct
