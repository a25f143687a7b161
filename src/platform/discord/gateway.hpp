#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "platform/discord/rest.hpp"
#include "platform/discord/socket.hpp"
#include "platform/discord/wire.hpp"
#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"

namespace tarn::platform::discord {

// What the program does with the gateway's events. Each call is awaited before the next frame is
// read, so events arrive in the order the gateway sent them.
class EventHandler {
public:
    virtual ~EventHandler() = default;
    virtual boost::asio::awaitable<void> ready(const Ready& event) = 0;
    virtual boost::asio::awaitable<void> message(const Message& event) = 0;
    virtual boost::asio::awaitable<void> interaction_create(const Interaction& event) = 0;
};

struct GatewayOptions {
    // The wait before the first reconnect; it doubles with every failed attempt up to the longest.
    std::chrono::milliseconds first_backoff{1000};
    std::chrono::milliseconds longest_backoff{60'000};
    // After an invalid session that cannot be resumed, the wait before identifying again.
    std::chrono::milliseconds identify_wait_after_invalid_session{2000};
    std::size_t max_frame_bytes = 8 * 1024 * 1024;
    // A connection whose hello has not come by then is dropped and opened again.
    std::chrono::milliseconds hello_timeout{20'000};
};

// One gateway connection (one shard): hello, identify, heartbeats with ACK tracking, dispatch
// with sequence numbers, and after a drop, an op 7 or a resumable op 9 a reconnect that resumes
// the session. A heartbeat whose ACK has not come when the next is due drops the connection as
// a zombie. Close codes that cannot succeed again end the run with their reason.
class GatewayClient : public std::enable_shared_from_this<GatewayClient> {
public:
    GatewayClient(runtime::Runtime& runtime, std::shared_ptr<const RestClient> rest,
                  std::string token, std::uint32_t intents, std::shared_ptr<EventHandler> handler,
                  GatewayOptions options = {});

    // Connects and serves events until shutdown (success) or an end that must not be retried
    // (its reason, e.g. a refused token).
    boost::asio::awaitable<Status> run();
    // Closes the connection; the run ends with success. Waits for the closing handshake.
    boost::asio::awaitable<void> shutdown();

private:
    struct Connection;
    enum class Ending { Stopped, Resume, Identify, Fatal };
    struct End {
        Ending ending;
        std::string reason;
    };

    boost::asio::awaitable<Status> serve();
    boost::asio::awaitable<End> run_connection(const std::string& url);
    boost::asio::awaitable<std::optional<End>> handle_frame(Connection& connection,
                                                            const GatewayFrame& frame);
    boost::asio::awaitable<void> dispatch(const std::string& type, const Json& d);
    static boost::asio::awaitable<void> await_hello(std::shared_ptr<Connection> connection,
                                                    std::chrono::milliseconds timeout);
    static boost::asio::awaitable<void> beat(std::shared_ptr<GatewayClient> self,
                                             std::shared_ptr<Connection> connection);
    boost::asio::awaitable<void> stop_on_strand();
    boost::asio::awaitable<bool> pause(std::chrono::milliseconds duration);
    End end_after_close(const Connection& connection) const;

    std::shared_ptr<const RestClient> rest_;
    std::string token_;
    std::uint32_t intents_;
    std::shared_ptr<EventHandler> handler_;
    GatewayOptions options_;
    // Everything below is touched on the strand only.
    boost::asio::strand<boost::asio::any_io_executor> strand_;
    boost::asio::steady_timer pause_timer_;
    std::mt19937_64 random_;
    bool stopping_ = false;
    std::shared_ptr<GatewaySocket> socket_;
    std::optional<std::int64_t> sequence_;
    std::string session_id_;
    std::string resume_url_;
    bool session_started_ = false;
};

} // namespace tarn::platform::discord
