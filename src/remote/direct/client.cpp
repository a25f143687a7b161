/*
 * Opens websockets to other computers and starts a link on each one that succeeds.
 * connect_client() waits for open_link(), which opens the socket on a fresh strand and wraps it as
 * a LinkSocket; only then is an id taken and the link handed to run_link(). A failure to open is
 * put into words by describe() and reaches the caller with a prefix, having used up no id.
 */
#include "remote/direct/client.hpp"

#include <chrono>
#include <variant>

#include <boost/asio/error.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/error.hpp>
#include <fmt/format.h>

#include "platform/http/status_text.hpp"
#include "platform/try.hpp"
#include "platform/websocket/open.hpp"
#include "remote/direct/link.hpp"

namespace tarn::remote::direct {

namespace {

namespace asio = boost::asio;
using Stage = platform::websocket::OpenFailure::Stage;

// A host that accepts the connection but never answers must not keep the caller waiting.
constexpr auto kStepTimeout = std::chrono::seconds(10);

// The cause in the words of the connect command's error.
std::string describe(const platform::websocket::OpenFailure& failure) {
    const auto& error = failure.error;
    // Tested before the stage, because running out of time is reported the same way wherever it
    // happened.
    if (error == boost::beast::error::timeout) {
        return fmt::format("Timeout: no answer within {} seconds", kStepTimeout.count());
    }
    switch (failure.stage) {
    case Stage::Unreadable:
        return "HTTP format error: invalid URL";
    case Stage::Scheme:
        return "URL error: URL scheme not supported";
    case Stage::NoHost:
        return "URL error: No host name in the URL";
    case Stage::Resolve:
        return "IO error: could not resolve to any address";
    case Stage::Tls:
        // This stage can fail with no error code set, and then the fixed text stands in for its
        // message.
        return "IO error: " + (error ? error.message() : "cannot set the TLS server name");
    case Stage::Connect:
        return "IO error: " + error.message();
    case Stage::Declined:
        return fmt::format("HTTP error: {} {}", failure.http_status,
                           platform::http::reason_phrase(failure.http_status));
    case Stage::Upgrade:
        break;
    }
    // A dropped or reset connection during the upgrade is an IO error; what remains, such as a
    // malformed handshake answer, is reported as a protocol error.
    if (error.category() == boost::system::system_category() || error == asio::error::eof) {
        return "IO error: " + error.message();
    }
    return "WebSocket protocol error: " + error.message();
}

} // namespace

// Both arguments are taken by value, so they live in the coroutine's frame while it is suspended.
asio::awaitable<Result<std::shared_ptr<LinkSocket>>> open_link(asio::any_io_executor executor,
                                                               std::string url) {
    // The handshake carries only the headers it needs.
    static const platform::websocket::OpenOptions options{
        .max_message_bytes = kMaxMessageBytes,
        .step_timeout = kStepTimeout,
        .user_agent = false,
        .describe = describe};
    TARN_CO_TRY(opened,
                co_await platform::websocket::open(asio::make_strand(executor), url, options));
    // open() yields a variant of socket types; the generic lambda turns whichever one it holds
    // into the same LinkSocket pointer.
    co_return std::visit(
        [](auto socket) { return make_link_socket(std::move(socket)); }, std::move(opened));
}

asio::awaitable<Result<std::uint64_t>> connect_client(RemoteDirectState& state,
                                                      asio::any_io_executor executor,
                                                      EventSink emit, std::string url) {
    auto socket = co_await open_link(std::move(executor), std::move(url));
    if (!socket) {
        co_return fail("The computer could not be reached: " + socket.error());
    }
    // fetch_add() returns the value before the addition, so a counter at 4 gives id 5 and leaves 5
    // behind; concurrent connects get different ids.
    const std::uint64_t id = state.client_ids.fetch_add(1) + 1;
    run_link(std::move(*socket), std::make_shared<OutgoingQueue>(), id,
             LinkContext{state.client_connections, std::move(emit), &kClientEvents,
                         state.client_inflow, state.client_ended_log, nullptr},
             false);
    co_return id;
}

} // namespace tarn::remote::direct
