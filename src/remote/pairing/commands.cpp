/*
 * Exposes the pairing functions as named asynchronous commands. Each handler reads its arguments,
 * calls the matching function and converts the result for the caller. The three pairing commands
 * share one TrellinPairingState, through which a session id returned by the create command reaches
 * finish or cancel.
 */
#include "remote/pairing/commands.hpp"

#include "commands/command_names.hpp"
#include "remote/pairing/detection.hpp"
#include "remote/pairing/pairing.hpp"

namespace tarn::remote::pairing {

namespace {

namespace asio = boost::asio;
using namespace commands::names;

asio::awaitable<CommandResult> detect_runtime(Args args) {
    TARN_CO_TRY(base_url, args.optional<std::string>("baseUrl"));
    auto info = co_await detect_trellin_runtime(std::move(base_url));
    co_return to_command_result(std::move(info));
}

// Completes once the service has accepted the request, not once the user has approved it; that
// wait belongs to finish.
asio::awaitable<CommandResult> create_request(Args args) {
    TARN_CO_TRY(state, args.state<TrellinPairingState>("state"));
    TARN_CO_TRY(base_url, args.optional<std::string>("baseUrl"));
    const auto executor = args.app().runtime().executor();
    auto start = co_await create_pairing_request(*state, executor, std::move(base_url));
    co_return to_command_result(std::move(start));
}

asio::awaitable<CommandResult> finish(Args args) {
    TARN_CO_TRY(state, args.state<TrellinPairingState>("state"));
    TARN_CO_TRY(session_id, args.required<std::string>("sessionId"));
    // Can stay suspended for the whole finish_wait, 300 seconds by default.
    auto grant = co_await finish_pairing(*state, std::move(session_id));
    co_return to_command_result(std::move(grant));
}

asio::awaitable<CommandResult> cancel(Args args) {
    TARN_CO_TRY(state, args.state<TrellinPairingState>("state"));
    TARN_CO_TRY(session_id, args.required<std::string>("sessionId"));
    cancel_pairing(*state, std::move(session_id));
    // Answers null whether or not the session existed, so cancelling twice is no error.
    co_return Json(nullptr);
}

} // namespace

void add_commands(Registry& registry) {
    registry.add_async("trellin_detect_runtime", detect_runtime);
    registry.add_async("trellin_create_pairing_request", create_request);
    registry.add_async("trellin_finish_pairing", finish);
    registry.add_async("trellin_cancel_pairing", cancel);
}

} // namespace tarn::remote::pairing
