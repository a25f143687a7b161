#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/http/fields.hpp>

#include "platform/json/record.hpp"
#include "platform/runtime/wake_all_notifier.hpp"

// The local MCP server as a long-lived service: its per-launch bearer token and what the last
// start attempt achieved.
namespace tarn::mcp::server {

inline constexpr std::uint16_t kDefaultLocalMcpPort = 6274;
inline constexpr std::string_view kLocalMcpHost = "127.0.0.1";
inline constexpr std::string_view kMcpPath = "/mcp";

struct LocalMcpRunState {
    std::optional<std::string> error;
    std::optional<std::uint16_t> bound_port;
    bool running = false;
};

struct LocalMcpServerInfo {
    std::string url;
    bool running = false;
    std::optional<std::string> error;
    std::string token_preview;
    std::string authorization_header;
};

// Eight bullets for 8 bytes or fewer; otherwise the first four characters, four bullets and the
// last four.
std::string mask_token(std::string_view token);

class LocalMcpServerState {
public:
    // The token is a fresh version 4 UUID; nothing starts here.
    explicit LocalMcpServerState(std::uint16_t port);

    LocalMcpServerState(const LocalMcpServerState&) = delete;
    LocalMcpServerState& operator=(const LocalMcpServerState&) = delete;

    const std::string& host() const { return host_; }
    std::uint16_t port() const { return port_; }
    const std::string& token() const { return token_; }

    // True when the authorization header, trimmed, is "Bearer " and the token.
    bool authorizes(const boost::beast::http::fields& headers) const;

    // Sets the start flag; false when it was already set.
    bool begin_start() { return !starting_.exchange(true); }
    void end_start() { starting_.store(false); }

    void mark_running(std::uint16_t bound_port);
    void mark_failed(std::string error);

    LocalMcpServerInfo info() const;
    // Waits at most `limit` for a first outcome when neither running nor failed, then info().
    boost::asio::awaitable<LocalMcpServerInfo> info_after_start(std::chrono::milliseconds limit);

private:
    const std::string host_;
    const std::uint16_t port_;
    const std::string token_;
    mutable std::shared_mutex mutex_;
    LocalMcpRunState run_state_;
    platform::runtime::WakeAllNotifier changed_;
    std::atomic<bool> starting_{false};
};

} // namespace tarn::mcp::server

TARN_JSON_RECORD(tarn::mcp::server::LocalMcpServerInfo, url, running, error, token_preview,
                 authorization_header);
