/*
 * Hides which transport a connection runs on: each call checks which alternative the variant holds
 * and hands the work to it. The answer to "initialize" goes through apply_initialize_result, and
 * from then on protocol_version gives the version stored in the transport. Once a stdio server has
 * stopped, stopped_server_output supplies its cleaned error text, which with_error_output can
 * append to a message.
 */
#include "mcp/client/connection.hpp"

#include "mcp/client/handshake.hpp"
#include "mcp/client/log_target.hpp"
#include "platform/log/logger.hpp"

namespace tarn::mcp::client {

namespace asio = boost::asio;
using platform::runtime::Runtime;

const std::optional<std::string>& McpConnection::protocol_version() const {
    // The spelled-out return type keeps the lambda from returning a copy, which would leave the
    // caller with a reference to a dead temporary.
    return std::visit(
        [](const auto& transport) -> const std::optional<std::string>& {
            return transport->protocol_version;
        },
        transport);
}

bool McpConnection::server_stopped() const {
    const auto* stdio = std::get_if<std::unique_ptr<StdioTransport>>(&transport);
    return stdio != nullptr && (*stdio)->gone();
}

namespace {

constexpr std::string_view kRedacted = "[REDACTED]";

} // namespace

asio::awaitable<std::string> McpConnection::stopped_server_output() {
    if (!server_stopped()) {
        co_return std::string();
    }
    std::string output =
        co_await std::get<std::unique_ptr<StdioTransport>>(transport)->last_error_output();
    // A server that prints its secret values must not pass them on to the window or the log.
    constexpr std::size_t kShortestHidden = 4;
    for (const auto& [name, value] : config.env) {
        // Values under four bytes, such as "1" or "yes", stay: hiding them would also break up
        // unrelated words and numbers.
        if (value.size() < kShortestHidden) {
            continue;
        }
        // The search resumes behind the mark, so a value such as "REDACTED", which the mark itself
        // contains, is not found there again without end.
        for (auto at = output.find(value); at != std::string::npos;
             at = output.find(value, at + kRedacted.size())) {
            output.replace(at, value.size(), kRedacted);
        }
    }
    co_return output;
}

std::string with_error_output(std::string text, const std::string& error_output) {
    if (!error_output.empty()) {
        // "It exited." gains only a space, "It exited" gains the full stop as well.
        text += text.ends_with('.') ? " " : ". ";
        text += "Its last error output:\n";
        text += error_output;
    }
    return text;
}

asio::awaitable<MatchOutcome> send_request(Runtime& runtime, McpConnection& connection,
                                           std::string method, std::optional<WireJson> params) {
    if (auto* stdio = std::get_if<std::unique_ptr<StdioTransport>>(&connection.transport)) {
        co_return co_await (*stdio)->request(std::move(method), std::move(params));
    }
    auto& http = std::get<std::unique_ptr<HttpTransport>>(connection.transport);
    co_return co_await http->request(runtime, std::move(method), std::move(params));
}

Status apply_initialize_result(McpConnection& connection, const std::optional<WireJson>& result) {
    TARN_TRY(version, validate_initialize_result(connection.config.transport, result));
    std::visit([&](auto& transport) { transport->protocol_version = std::move(version); },
               connection.transport);
    return {};
}

asio::awaitable<void> shutdown_connection(Runtime& runtime, McpConnection& connection) {
    if (auto* stdio = std::get_if<std::unique_ptr<StdioTransport>>(&connection.transport)) {
        co_await (*stdio)->shutdown(runtime);
        co_return;
    }
    auto& http = std::get<std::unique_ptr<HttpTransport>>(connection.transport);
    auto closed = co_await http->close_session(runtime);
    if (!closed) {
        TARN_LOG_DEBUG(kLogTarget, "[mcp] failed to close HTTP session for '{}': {}",
                       connection.config.name, closed.error());
    }
}

} // namespace tarn::mcp::client
