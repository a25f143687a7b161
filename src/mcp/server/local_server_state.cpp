/*
 * Keeps the local server's run state and checks requests against its token. Start and failure
 * reports replace the state whole under mutex_, then wake waiters; readers copy it under a shared
 * lock. Host, port and token are set in the constructor and read here without the lock.
 */
#include "mcp/server/local_server_state.hpp"

#include <mutex>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "mcp/server/header_text.hpp"
#include "platform/crypto/same_secret.hpp"
#include "platform/random/uuid.hpp"

namespace tarn::mcp::server {

namespace {

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;

constexpr std::string_view kBullet = "\u2022";

std::string bullets(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += kBullet;
    }
    return text;
}

} // namespace

// Up to 8 characters are hidden whole, since the first and last four would show them all; a
// 36-character token shows 8 and hides 28 behind four bullets.
std::string mask_token(std::string_view token) {
    if (token.size() <= 8) {
        return bullets(8);
    }
    return fmt::format("{}{}{}", token.substr(0, 4), bullets(4), token.substr(token.size() - 4));
}

LocalMcpServerState::LocalMcpServerState(std::uint16_t port)
    : host_(kLocalMcpHost), port_(port), token_(platform::random::new_uuid_v4()) {}

bool LocalMcpServerState::authorizes(const boost::beast::http::fields& headers) const {
    const auto value = visible_header(headers, "authorization");
    return value && platform::crypto::same_secret(trim_header(*value), fmt::format("Bearer {}", token_));
}

void LocalMcpServerState::mark_running(std::uint16_t bound_port) {
    {
        std::unique_lock lock(mutex_);
        run_state_ =
            LocalMcpRunState{.error = std::nullopt, .bound_port = bound_port, .running = true};
    }
    // Notifies after unlocking, so a woken waiter does not find the lock still held here.
    changed_.notify_all();
}

void LocalMcpServerState::mark_failed(std::string error) {
    {
        std::unique_lock lock(mutex_);
        run_state_ = LocalMcpRunState{
            .error = std::move(error), .bound_port = std::nullopt, .running = false};
    }
    changed_.notify_all();
}

LocalMcpServerInfo LocalMcpServerState::info() const {
    std::shared_lock lock(mutex_);
    // After a failure there is no bound port, and the URL shows the configured one.
    return LocalMcpServerInfo{
        .url =
            fmt::format("http://{}:{}{}", host_, run_state_.bound_port.value_or(port_), kMcpPath),
        .running = run_state_.running,
        .error = run_state_.error,
        .token_preview = mask_token(token_),
        .authorization_header = fmt::format("Bearer {}", token_),
    };
}

asio::awaitable<LocalMcpServerInfo>
LocalMcpServerState::info_after_start(std::chrono::milliseconds limit) {
    const auto executor = co_await asio::this_coro::executor;
    // Registered before the look, so a change in between is not missed.
    auto registration = changed_.register_waiter(executor);
    bool settled = false;
    {
        std::shared_lock lock(mutex_);
        settled = run_state_.running || run_state_.error.has_value();
    }
    // The lock is released by now: held across the wait, it would block the writers that end it. A
    // change or the limit ends the wait, and info() then reads the state afresh, so after a
    // timeout it may be neither running nor failed.
    if (!settled) {
        asio::steady_timer timer(executor, limit);
        co_await (registration.wait() || timer.async_wait(asio::use_awaitable));
    }
    co_return info();
}

} // namespace tarn::mcp::server
