/*
 * Keeps one Discord gateway session going over a series of connections. The serve loop finds an
 * address, runs one connection to its end, and decides from that end whether to stop, resume or
 * identify anew, and how long to wait first. Within a connection a read loop handles frames one at
 * a time, while a heartbeat coroutine and a hello watchdog run beside it on the same strand. The
 * session id, resume address and sequence number outlive a connection, which is what makes
 * resuming possible.
 */
#include "platform/discord/gateway.hpp"

#include <algorithm>
#include <exception>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/discord/close_codes.hpp"
#include "platform/log/logger.hpp"

namespace tarn::platform::discord {

namespace asio = boost::asio;

namespace {

// Errors come back as values, since a cancelled timer is a normal event here and must not throw.
constexpr auto kOnTheStrand = asio::as_tuple(asio::use_awaitable);
constexpr auto kLog = log::kDiscordTarget;
// Application close codes keep the session resumable; 1000 would end it.
constexpr std::uint16_t kResumableClose = 4900;
constexpr std::uint16_t kNormalClose = 1000;

std::string with_gateway_query(std::string url) {
    if (url.find('?') != std::string::npos) {
        return url;
    }
    while (!url.empty() && url.back() == '/') {
        url.pop_back();
    }
    return url + "/?v=10&encoding=json";
}

} // namespace

// State of a single socket, shared by the read loop, the hello watchdog and the heartbeat. The
// detached coroutines hold it by shared_ptr because they may still be waking up after the read
// loop has returned.
struct GatewayClient::Connection : std::enable_shared_from_this<GatewayClient::Connection> {
    Connection(std::shared_ptr<GatewaySocket> open_socket, const asio::any_io_executor& executor)
        : socket(std::move(open_socket)), timer(executor) {}

    // False once the connection has ended.
    asio::awaitable<bool> sleep(std::chrono::milliseconds duration) {
        // Setting a new expiry cancels a wait already pending on this timer, and that older sleep
        // then returns false.
        timer.expires_after(duration);
        auto [error] = co_await timer.async_wait(kOnTheStrand);
        co_return !error && alive;
    }

    std::shared_ptr<GatewaySocket> socket;
    asio::steady_timer timer;
    // Zero means that no usable hello has come yet; both the watchdog and the hello handling rely
    // on this.
    std::chrono::milliseconds interval{0};
    bool ack_pending = false;
    bool alive = true;
};

// pause_timer_ is built from strand_, so strand_ must stay declared before it in the class.
GatewayClient::GatewayClient(runtime::Runtime& runtime, std::shared_ptr<const RestClient> rest,
                             std::string token, std::uint32_t intents,
                             std::shared_ptr<EventHandler> handler, GatewayOptions options)
    : rest_(std::move(rest)), token_(std::move(token)), intents_(intents),
      handler_(std::move(handler)), options_(options),
      strand_(asio::make_strand(runtime.executor())), pause_timer_(strand_),
      random_(std::random_device{}()) {}

asio::awaitable<Status> GatewayClient::run() {
    auto self = shared_from_this();
    // The caller may be on any executor; spawning onto the strand keeps the session state free of
    // races without a mutex. `self` keeps the client alive until the loop ends.
    auto served = asio::co_spawn(strand_, self->serve(), asio::use_awaitable);
    Status status = co_await std::move(served);
    co_return status;
}

asio::awaitable<void> GatewayClient::shutdown() {
    auto self = shared_from_this();
    auto stopped = asio::co_spawn(strand_, self->stop_on_strand(), asio::use_awaitable);
    co_await std::move(stopped);
}

asio::awaitable<void> GatewayClient::stop_on_strand() {
    // Set before anything is woken, so that the pause and the read loop see a shutdown and not a
    // dropped connection.
    stopping_ = true;
    pause_timer_.cancel();
    // The local copy keeps the socket alive through the close, during which run_connection may
    // reset socket_.
    if (auto socket = socket_) {
        co_await socket->close(kNormalClose);
    }
}

asio::awaitable<Status> GatewayClient::serve() {
    const RestClient& rest = *rest_;
    std::string gateway;
    // Doubles per failed round up to the longest wait; with the defaults 1, 2, 4, 8, 16, 32, then
    // 60 seconds.
    auto backoff = options_.first_backoff;
    while (!stopping_) {
        if (gateway.empty()) {
            auto found = co_await rest.gateway_url();
            // A refusal ends the run, whereas other lookup failures are retried after a pause.
            if (!found && found.error().refused()) {
                co_return fail("cannot find the gateway: " + found.error().message);
            }
            if (!found) {
                TARN_LOG_WARN(kLog, "[discord] cannot find the gateway: {}", found.error().message);
                auto wait = backoff;
                backoff = std::min(backoff * 2, options_.longest_backoff);
                if (!co_await pause(wait)) {
                    break;
                }
                continue;
            }
            gateway = std::move(*found);
        }
        // Resuming takes both a session id and a last sequence number; handle_frame applies the
        // same test when it answers the hello.
        const bool resuming = !session_id_.empty() && sequence_.has_value();
        std::string address =
            with_gateway_query(resuming && !resume_url_.empty() ? resume_url_ : gateway);
        // Cleared per connection, so that only a READY or RESUMED on this one resets the backoff.
        session_started_ = false;
        End end = co_await run_connection(address);
        if (end.ending == Ending::Stopped) {
            break;
        }
        if (end.ending == Ending::Fatal) {
            TARN_LOG_ERROR(kLog, "[discord] gateway stopped: {}", end.reason);
            co_return fail(end.reason);
        }
        // Taken before backoff is changed below, so this round waits the current value and the
        // next one the doubled value.
        auto wait = backoff;
        // The old session is forgotten, which makes the next hello answered with an identify. With
        // the defaults a first wait of 1000 ms is raised to 2000 ms here.
        if (end.ending == Ending::Identify) {
            session_id_.clear();
            resume_url_.clear();
            sequence_.reset();
            wait = std::max(wait, options_.identify_wait_after_invalid_session);
        }
        // A connection that got its session going counts as a success: the delay returns to the
        // first backoff, but the longer identify wait is kept.
        if (session_started_) {
            backoff = options_.first_backoff;
            wait = end.ending == Ending::Identify ? wait : backoff;
        } else {
            backoff = std::min(backoff * 2, options_.longest_backoff);
        }
        if (!co_await pause(wait)) {
            break;
        }
    }
    co_return Status{};
}

asio::awaitable<bool> GatewayClient::pause(std::chrono::milliseconds duration) {
    // A shutdown that came before the wait began has nothing to cancel, so the flag is checked
    // first as well as afterwards.
    if (stopping_) {
        co_return false;
    }
    pause_timer_.expires_after(duration);
    auto [error] = co_await pause_timer_.async_wait(kOnTheStrand);
    (void)error;
    co_return !stopping_;
}

// Opens a socket, reads until it closes or a frame asks for an end, then releases the helpers. The
// result tells serve what to do with the session.
asio::awaitable<GatewayClient::End> GatewayClient::run_connection(const std::string& url) {
    const boost::asio::any_io_executor executor = strand_;
    auto opened = co_await GatewaySocket::open(executor, url, options_.max_frame_bytes);
    if (!opened) {
        TARN_LOG_WARN(kLog, "[discord] cannot reach the gateway: {}", opened.error());
        // Failing to connect says nothing about the session, so it is kept for the next attempt.
        co_return End{stopping_ ? Ending::Stopped : Ending::Resume, {}};
    }
    auto socket = *opened;
    // A shutdown during the open found socket_ empty and could not close this socket, so it is
    // closed here.
    if (stopping_) {
        co_await socket->close(kNormalClose);
        co_return End{Ending::Stopped, {}};
    }
    socket_ = socket;
    auto connection = std::make_shared<Connection>(socket, strand_);
    asio::co_spawn(strand_, await_hello(connection, options_.hello_timeout), asio::detached);
    End end{Ending::Resume, {}};
    while (true) {
        auto text = co_await socket->read();
        if (!text) {
            end = end_after_close(*connection);
            break;
        }
        auto frame = parse_frame(*text);
        if (!frame) {
            TARN_LOG_WARN(kLog, "[discord] ignoring a gateway frame: {}", frame.error());
            // One unreadable frame is skipped without giving up the connection.
            continue;
        }
        auto ended = co_await handle_frame(*connection, *frame);
        if (ended) {
            end = std::move(*ended);
            break;
        }
    }
    // Cancelling alone is not enough: a timer that has already expired completes without an error,
    // and then the flag is what makes sleep return false.
    connection->alive = false;
    connection->timer.cancel();
    socket_.reset();
    co_return end;
}

GatewayClient::End GatewayClient::end_after_close(const Connection& connection) const {
    // The client's own close also ends the read, so this comes before any look at the peer's code.
    if (stopping_) {
        return {Ending::Stopped, {}};
    }
    auto code = connection.socket->peer_close_code();
    if (!code) {
        TARN_LOG_WARN(kLog, "[discord] gateway connection dropped, reconnecting");
        return {Ending::Resume, {}};
    }
    auto verdict = judge_close(*code);
    TARN_LOG_WARN(kLog, "[discord] gateway closed with {}", *code);
    switch (verdict.action) {
    case AfterClose::Stop:
        return {Ending::Fatal, std::move(verdict.reason)};
    case AfterClose::Identify:
        return {Ending::Identify, {}};
    case AfterClose::Resume:
        break;
    }
    return {Ending::Resume, {}};
}

// Returns nothing to go on reading, or an End to leave the connection. Awaiting it in the read
// loop keeps events in order.
asio::awaitable<std::optional<GatewayClient::End>>
GatewayClient::handle_frame(Connection& connection, const GatewayFrame& frame) {
    auto& socket = *connection.socket;
    switch (static_cast<Opcode>(frame.op)) {
    case Opcode::Hello: {
        const Json* interval = frame.d.is_object() && frame.d.contains("heartbeat_interval")
                                   ? &frame.d["heartbeat_interval"]
                                   : nullptr;
        // An interval below 1 would be cut to 0 ms, which also stands for "no hello yet". A second
        // hello is ignored because it would start a second heartbeat.
        if (interval == nullptr || !interval->is_number() || interval->get<double>() < 1 ||
            connection.interval.count() != 0) {
            TARN_LOG_WARN(kLog, "[discord] ignoring a hello without a usable heartbeat interval");
            co_return std::nullopt;
        }
        // Must be set before the heartbeat starts, which reads it for its first sleep.
        connection.interval = std::chrono::milliseconds(interval->get<std::int64_t>());
        asio::co_spawn(strand_, beat(shared_from_this(), connection.shared_from_this()),
                       asio::detached);
        const bool resuming = !session_id_.empty() && sequence_.has_value();
        std::string hello_answer = resuming ? resume_frame(token_, session_id_, *sequence_)
                                            : identify_frame(token_, intents_);
        co_await socket.write(hello_answer);
        co_return std::nullopt;
    }
    case Opcode::Dispatch:
        // After a resume events can come again: with 42 as the last number, 42 is skipped and 43
        // goes on.
        if (frame.s && sequence_ && *frame.s <= *sequence_) {
            TARN_LOG_DEBUG(kLog, "[discord] skipping replayed event {}", *frame.s);
            co_return std::nullopt;
        }
        if (frame.s) {
            // Recorded before the handler runs, so a heartbeat sent meanwhile reports it and a
            // failing handler does not cause a replay.
            sequence_ = frame.s;
        }
        if (frame.t) {
            co_await dispatch(*frame.t, frame.d);
        }
        co_return std::nullopt;
    case Opcode::Heartbeat: {
        // Answers the gateway's own request at once; the regular schedule and its pending ACK stay
        // untouched.
        std::string beat_now = heartbeat_frame(sequence_);
        co_await socket.write(beat_now);
        co_return std::nullopt;
    }
    case Opcode::HeartbeatAck:
        connection.ack_pending = false;
        co_return std::nullopt;
    case Opcode::Reconnect:
        TARN_LOG_INFO(kLog, "[discord] gateway asked to reconnect");
        co_await socket.close(kResumableClose);
        co_return End{Ending::Resume, {}};
    case Opcode::InvalidSession: {
        // Anything but a literal true, including a missing value, counts as not resumable.
        const bool resumable = frame.d.is_boolean() && frame.d.get<bool>();
        TARN_LOG_INFO(kLog, "[discord] invalid session (resumable: {})", resumable);
        co_await socket.close(kResumableClose);
        co_return End{resumable ? Ending::Resume : Ending::Identify, {}};
    }
    case Opcode::Identify:
    case Opcode::Resume:
        break;
    }
    TARN_LOG_DEBUG(kLog, "[discord] ignoring opcode {}", frame.op);
    co_return std::nullopt;
}

// Hands an event to the handler. Unreadable events and standard exceptions are logged and dropped,
// so one bad event does not end the connection; types without a branch are ignored.
asio::awaitable<void> GatewayClient::dispatch(const std::string& type, const Json& d) {
    try {
        if (type == "READY") {
            auto ready = read_ready(d);
            if (!ready) {
                TARN_LOG_WARN(kLog, "[discord] unreadable READY: {}", ready.error());
                co_return;
            }
            // Stored before the handler is awaited, so the session can be resumed even if the
            // handler throws.
            session_id_ = ready->session_id;
            resume_url_ = ready->resume_gateway_url;
            session_started_ = true;
            co_await handler_->ready(*ready);
        } else if (type == "RESUMED") {
            session_started_ = true;
            TARN_LOG_INFO(kLog, "[discord] session resumed");
        } else if (type == "MESSAGE_CREATE") {
            auto message = read_message(d);
            if (!message) {
                TARN_LOG_WARN(kLog, "[discord] unreadable MESSAGE_CREATE: {}", message.error());
                co_return;
            }
            co_await handler_->message(*message);
        } else if (type == "INTERACTION_CREATE") {
            auto interaction = read_interaction(d);
            if (!interaction) {
                TARN_LOG_WARN(kLog, "[discord] unreadable INTERACTION_CREATE: {}",
                              interaction.error());
                co_return;
            }
            co_await handler_->interaction_create(*interaction);
        }
    } catch (const std::exception& error) {
        TARN_LOG_ERROR(kLog, "[discord] {} handler failed: {}", type, error.what());
    }
}

// The heartbeat's first sleep takes over the connection's timer and so ends this wait.
asio::awaitable<void> GatewayClient::await_hello(std::shared_ptr<Connection> connection,
                                                 std::chrono::milliseconds timeout) {
    // True only when the full timeout passed on a live connection. The interval check covers a
    // hello that arrived just as the timer expired.
    if (co_await connection->sleep(timeout) && connection->interval.count() == 0) {
        TARN_LOG_WARN(kLog, "[discord] no hello from the gateway, reconnecting");
        connection->socket->abort();
    }
}

asio::awaitable<void> GatewayClient::beat(std::shared_ptr<GatewayClient> self,
                                          std::shared_ptr<Connection> connection) {
    std::uniform_real_distribution<double> jitter(0.0, 1.0);
    // A random share of the interval spreads out the first beats of many clients: 40000 ms with a
    // draw of 0.25 sleeps 10000 ms.
    const auto first = std::chrono::milliseconds(static_cast<std::int64_t>(
        static_cast<double>(connection->interval.count()) * jitter(self->random_)));
    if (!co_await connection->sleep(first)) {
        co_return;
    }
    while (connection->alive) {
        // Still set from the previous beat, so a whole interval has passed without an ACK.
        if (connection->ack_pending) {
            TARN_LOG_WARN(kLog, "[discord] heartbeat not acknowledged, reconnecting");
            connection->socket->abort();
            co_return;
        }
        // Set before the write, because the ACK may be handled while the write is awaited; setting
        // it afterwards would undo that and drop a healthy connection.
        connection->ack_pending = true;
        std::string frame = heartbeat_frame(self->sequence_);
        co_await connection->socket->write(frame);
        if (!co_await connection->sleep(connection->interval)) {
            co_return;
        }
    }
}

} // namespace tarn::platform::discord
