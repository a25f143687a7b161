#include "remote/relay/connection.hpp"

#include <array>
#include <chrono>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <type_traits>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "platform/discord/socket.hpp"
#include "platform/http/status_text.hpp"
#include "platform/json/strict_parse.hpp"
#include "platform/runtime/sleep.hpp"
#include "platform/runtime/wake_one_notifier.hpp"
#include "platform/time/bounded_wait.hpp"
#include "remote/relay/secure.hpp"
#include "remote/relay/service_request.hpp"
#include "remote/relay/urls.hpp"
#include "remote/relay/wire_json.hpp"

namespace tarn::remote::relay {

namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
using platform::discord::GatewaySocket;
using platform::runtime::WakeOneNotifier;

constexpr std::array<std::string_view, 1> kTokenKeys{"websocketUrl"};
const std::array<WireMember, 1> kTokenMembers{{{"websocketUrl"}}};
const WireShape kTokenShape{WireShape::Kind::Record, kTokenMembers, nullptr};

Result<std::string> read_token_response(std::string_view body) {
    TARN_TRY(value, parse_wire_json(body, kTokenShape));
    TARN_TRY(members, RecordMembers::open(value, "RemoteDesktopTokenResponse", kTokenKeys));
    TARN_TRY(url, members.required(0));
    return json::read<std::string>(*url);
}

std::string token_failure(const platform::http::Response& response) {
    auto body = json::parse_bounded<Json>(response.body);
    if (body && body->is_object() && body->contains("error") && (*body)["error"].is_string()) {
        return (*body)["error"].get<std::string>();
    }
    return fmt::format("Desktop relay token request failed with status {} {}.", response.status,
                       platform::http::reason_phrase(response.status));
}

Json reason_context(const std::string& reason, std::uint64_t generation) {
    return Json{{"reason", reason}, {"generation", generation}};
}

constexpr std::chrono::milliseconds kCloseReportWait{1000};
constexpr std::string_view kQueueFull = "Desktop relay send queue is full.";

// A relay that stops reading leaves a write waiting on a full TCP window, where neither the
// keepalive check nor the queue is looked at: every write, closing handshakes included, gives up
// at the keepalive limit, and at once when the queue overflows meanwhile. The socket is unusable
// after either.
template <class T>
asio::awaitable<Result<T>> within_limits(asio::awaitable<T> operation, RelayCommandQueue& queue,
                                         std::chrono::milliseconds limit) {
    using namespace asio::experimental::awaitable_operators;
    // Built outside the co_await: g++ 12 corrupts class-type temporaries inside one.
    auto race = std::move(operation) || queue.overflow().wait_for(limit);
    auto first = co_await std::move(race);
    if (first.index() == 1) {
        co_return fail(std::get<1>(first) ? std::string(kQueueFull)
                                          : "Desktop relay write timed out.");
    }
    if constexpr (std::is_void_v<T>) {
        co_return Result<T>{};
    } else {
        co_return std::get<0>(std::move(first));
    }
}

// Frames the reader has taken off the socket, handed over one at a time.
struct FramePipe {
    std::mutex mutex;
    std::optional<Result<std::string>> frame;
    bool stopped = false;
    WakeOneNotifier ready;
    WakeOneNotifier taken;
};

asio::awaitable<void> read_frames(std::shared_ptr<GatewaySocket> socket,
                                  std::shared_ptr<FramePipe> pipe) {
    while (true) {
        auto frame = co_await socket->read();
        const bool ended = !frame;
        {
            const std::lock_guard lock(pipe->mutex);
            if (pipe->stopped) {
                co_return;
            }
            pipe->frame = std::move(frame);
        }
        pipe->ready.notify_one();
        if (ended) {
            co_return;
        }
        while (true) {
            {
                const std::lock_guard lock(pipe->mutex);
                if (pipe->stopped) {
                    co_return;
                }
                if (!pipe->frame) {
                    break;
                }
            }
            co_await pipe->taken.wait_for(std::chrono::hours(1));
        }
    }
}

std::string read_end_text(const GatewaySocket& socket, const std::string& error) {
    if (auto code = socket.peer_close_code()) {
        if (*code == 0) {
            return "Desktop relay socket closed.";
        }
        return "Desktop relay socket closed: " + socket.peer_close_reason();
    }
    if (error == GatewaySocket::kMessageTooBig) {
        return "Desktop relay message is too large.";
    }
    if (error == GatewaySocket::kStreamEnded) {
        return "Desktop relay socket stream ended.";
    }
    return "Desktop relay socket error: " + error;
}

class ServeLoop {
public:
    ServeLoop(std::shared_ptr<RemoteRelayNativeState> state, const RemoteRelayConfig& config,
              const std::string& reason, std::uint64_t generation,
              std::shared_ptr<GatewaySocket> socket, std::shared_ptr<RelayCommandQueue> queue)
        : state_(std::move(state)), config_(config), reason_(reason), generation_(generation),
          socket_(std::move(socket)), queue_(std::move(queue)),
          pipe_(std::make_shared<FramePipe>()), random_(std::random_device{}()) {}

    ~ServeLoop() {
        {
            const std::lock_guard lock(pipe_->mutex);
            pipe_->stopped = true;
        }
        pipe_->taken.notify_one();
        queue_->end();
        socket_->abort();
    }

    asio::awaitable<Status> run() {
        auto executor = co_await asio::this_coro::executor;
        asio::co_spawn(executor, read_frames(socket_, pipe_), asio::detached);
        const auto period = state_->timings().ping_period;
        auto next_tick = Clock::now();
        last_pong_ = Clock::now();
        while (true) {
            const bool tick = Clock::now() >= next_tick;
            const bool command = queue_->ready();
            bool frame = false;
            {
                const std::lock_guard lock(pipe_->mutex);
                frame = pipe_->frame.has_value();
            }
            if (!tick && !command && !frame) {
                const std::array<WakeOneNotifier*, 2> wakers{&queue_->notifier(), &pipe_->ready};
                co_await WakeOneNotifier::wait_any(wakers, next_tick);
                continue;
            }
            const std::array<bool, 3> ready{tick, command, frame};
            const auto start = static_cast<std::size_t>(random_() % 3);
            std::size_t pick = start;
            while (!ready[pick]) {
                pick = (pick + 1) % 3;
            }
            std::optional<Status> ended;
            if (pick == 0) {
                next_tick += period;
                if (next_tick < Clock::now()) {
                    next_tick = Clock::now() + period;
                }
                ended = co_await on_tick();
            } else if (pick == 1) {
                ended = co_await on_command();
            } else {
                ended = co_await on_frame();
            }
            if (ended) {
                co_return std::move(*ended);
            }
        }
    }

private:
    // A write fails too when the relay closes or drops the socket meanwhile: the end of the
    // stream, which the reader reports a moment later, is then the cause.
    asio::awaitable<std::optional<Status>> write(const std::string& text, const char* failure) {
        auto bounded = co_await within_limits(socket_->write(text), *queue_, keepalive_limit());
        if (!bounded) {
            co_return Status(fail(std::move(bounded.error())));
        }
        auto& written = *bounded;
        if (written) {
            co_return std::nullopt;
        }
        const auto until = Clock::now() + kCloseReportWait;
        while (Clock::now() < until) {
            {
                const std::lock_guard lock(pipe_->mutex);
                if (pipe_->frame && !*pipe_->frame) {
                    co_return Status(fail(read_end_text(*socket_, pipe_->frame->error())));
                }
            }
            co_await pipe_->ready.wait_for(until - Clock::now());
        }
        co_return Status(fail(failure + written.error()));
    }

    asio::awaitable<std::optional<Status>> on_tick() {
        if (Clock::now() - last_pong_ > keepalive_limit()) {
            co_return Status(fail("Desktop relay keepalive timed out."));
        }
        expire_receive_gaps(*state_, generation_);
        std::vector<RemoteEnvelope> ping;
        ping.push_back(build_relay_ping(config_.desktop.device_id));
        auto text = encode_batch(std::move(ping));
        if (!text) {
            co_return Status(fail(std::move(text.error())));
        }
        co_return co_await write(*text, "Desktop relay ping failed: ");
    }

    asio::awaitable<std::optional<Status>> on_command() {
        if (queue_->overflowed()) {
            co_return Status(fail(std::string(kQueueFull)));
        }
        auto command = queue_->try_take();
        if (!command) {
            // Every sender is gone.
            co_return Status{};
        }
        if (auto* close = std::get_if<RelayClose>(&*command)) {
            state_->log_info("socket_closing", "Closing native desktop relay socket.",
                             reason_context(close->reason, generation_));
            (void)co_await within_limits(socket_->close(0), *queue_, keepalive_limit());
            co_return Status{};
        }
        co_return co_await write(std::get<RelayFrame>(*command).text,
                                 "Desktop relay send failed: ");
    }

    std::chrono::milliseconds keepalive_limit() const { return state_->timings().keepalive_limit; }

    asio::awaitable<std::optional<Status>> on_frame() {
        Result<std::string> frame;
        {
            const std::lock_guard lock(pipe_->mutex);
            frame = std::move(*pipe_->frame);
            pipe_->frame.reset();
        }
        pipe_->taken.notify_one();
        if (!frame) {
            co_return Status(fail(read_end_text(*socket_, frame.error())));
        }
        auto handled = co_await handle_socket_payload(*state_, std::move(*frame), generation_);
        if (!handled) {
            co_return Status(fail(std::move(handled.error())));
        }
        if (*handled) {
            last_pong_ = Clock::now();
        }
        co_return std::nullopt;
    }

    std::shared_ptr<RemoteRelayNativeState> state_;
    const RemoteRelayConfig& config_;
    const std::string& reason_;
    std::uint64_t generation_;
    std::shared_ptr<GatewaySocket> socket_;
    std::shared_ptr<RelayCommandQueue> queue_;
    std::shared_ptr<FramePipe> pipe_;
    std::minstd_rand random_;
    Clock::time_point last_pong_;
};

asio::awaitable<Result<std::shared_ptr<GatewaySocket>>>
open_socket(const std::string& url, std::chrono::milliseconds limit) {
    using namespace asio::experimental::awaitable_operators;
    auto executor = co_await asio::this_coro::executor;
    // Built outside the co_await: g++ 12 corrupts class-type temporaries inside one. The upgrade
    // carries only the headers the protocol needs.
    auto race = GatewaySocket::open(executor, url, kMaxReceivedFrameBytes,
                                    GatewaySocket::UserAgent::LeftOut) ||
                platform::runtime::sleep_for(limit);
    auto first = co_await std::move(race);
    if (first.index() == 1) {
        co_return fail("Desktop relay socket open timed out.");
    }
    auto opened = std::get<0>(std::move(first));
    if (!opened) {
        co_return fail("Desktop relay socket open failed: " + opened.error());
    }
    co_return std::move(*opened);
}

asio::awaitable<Status> run_connection(std::shared_ptr<RemoteRelayNativeState> state,
                                       const RemoteRelayConfig& config, const std::string& reason,
                                       std::uint64_t generation) {
    auto fetched = co_await fetch_relay_websocket_url(config, *state);
    if (!fetched) {
        co_return fail(std::move(fetched.error()));
    }
    auto url = normalize_websocket_url(*fetched);
    if (!url) {
        co_return fail(std::move(url.error()));
    }
    state->log_info("socket_opening", "Opening native desktop relay socket.",
                    reason_context(reason, generation));
    auto socket = co_await open_socket(*url, state->timings().open_limit);
    if (!socket) {
        co_return fail(std::move(socket.error()));
    }
    auto [queue, sender] = RelayCommandQueue::open(state->timings().send_queue_bytes);
    bool current = false;
    {
        auto inner = state->lock_inner();
        current = inner->generation == generation;
        if (current) {
            inner->command_tx = std::move(sender);
            inner->status = "connected";
            inner->last_error.reset();
            inner->reconnect_attempts = 0;
        }
    }
    if (!current) {
        (void)co_await within_limits((*socket)->close(0), *queue, state->timings().keepalive_limit);
        (*socket)->abort();
        co_return Status{};
    }
    state->log_info("socket_opened", "Native desktop relay socket opened.",
                    reason_context(reason, generation));
    state->emit_status("connected", std::nullopt);
    ServeLoop loop(state, config, reason, generation, std::move(*socket), std::move(queue));
    co_return co_await loop.run();
}

asio::awaitable<void> connection_task(std::shared_ptr<RemoteRelayNativeState> state,
                                      RemoteRelayConfig config, std::string reason,
                                      std::uint64_t generation) {
    auto outcome = co_await run_connection(state, config, reason, generation);
    if (!outcome) {
        finish_connection_with_error(state, generation, reason, std::move(outcome.error()));
    }
}

} // namespace

std::uint64_t reconnect_delay_ms(std::uint32_t attempts, const RelayTimings& timings) {
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    const auto unit = static_cast<std::uint64_t>(timings.reconnect_unit.count());
    std::uint64_t delay = kMax;
    if (attempts < 64) {
        const std::uint64_t power = std::uint64_t{1} << attempts;
        if (unit == 0 || power <= kMax / unit) {
            delay = unit * power;
        }
    }
    return std::min(delay, static_cast<std::uint64_t>(timings.reconnect_cap.count()));
}

void spawn_connection(std::shared_ptr<RemoteRelayNativeState> state, RemoteRelayConfig config,
                      std::string reason, std::uint64_t generation) {
    auto& runtime = state->app().runtime();
    // The task and its reader share one strand: the socket is not safe across threads.
    auto strand = asio::make_strand(runtime.executor());
    runtime.spawn(strand, connection_task(std::move(state), std::move(config), std::move(reason),
                                          generation));
}

asio::awaitable<Result<std::string>> fetch_relay_websocket_url(const RemoteRelayConfig& config,
                                                               RemoteRelayNativeState& state) {
    auto request = service_request(config, "POST", "api/app/remote/desktop/token");
    if (!request) {
        co_return fail(std::move(request.error()));
    }
    state.log_info("relay_token_started", "Native desktop relay requesting a socket token.",
                   Json::object());
    if (auto headers = apply_sync_headers(*request, config.sync_headers); !headers) {
        co_return fail("Desktop relay token request failed: " + headers.error());
    }
    auto sent =
        co_await send_within(state.client(), std::move(*request), state.timings().token_limit);
    if (!sent) {
        co_return fail("Desktop relay token request failed: " + sent.error());
    }
    if (!*sent) {
        co_return fail("Desktop relay token request timed out.");
    }
    const auto& response = **sent;
    if (response.status < 200 || response.status > 299) {
        co_return fail(token_failure(response));
    }
    auto url = read_token_response(response.body);
    if (!url) {
        co_return fail("Desktop relay token response could not be read: " + url.error());
    }
    state.log_info("relay_token_ready", "Native desktop relay received a socket token.",
                   Json::object());
    co_return std::move(*url);
}

void finish_connection_with_error(const std::shared_ptr<RemoteRelayNativeState>& state,
                                  std::uint64_t generation, const std::string& reason,
                                  std::string error) {
    bool reconnect = false;
    {
        auto inner = state->lock_inner();
        if (inner->generation != generation) {
            return;
        }
        inner->command_tx.reset();
        inner->sessions.clear();
        reconnect = inner->config && inner->config->desktop.enabled;
        inner->status = reconnect ? "offline" : "idle";
        inner->last_error = error;
    }
    state->log_warn("socket_closed", "Native desktop relay socket closed.",
                    Json{{"reason", reason}, {"generation", generation}, {"error", error}});
    state->emit_status("offline", error);
    if (!reconnect) {
        return;
    }
    std::uint64_t delay = 0;
    {
        auto inner = state->lock_inner();
        if (inner->generation != generation || !inner->config) {
            return;
        }
        const std::uint32_t attempts = inner->reconnect_attempts;
        delay = reconnect_delay_ms(attempts, state->timings());
        if (attempts < std::numeric_limits<std::uint32_t>::max()) {
            inner->reconnect_attempts = attempts + 1;
        }
        state->log_info("reconnect_scheduled", "Retrying the native desktop relay connection.",
                        Json{{"reason", "socket_closed"},
                             {"delayMs", delay},
                             {"attempt", inner->reconnect_attempts},
                             {"generation", generation}});
    }
    state->app().runtime().spawn(schedule_reconnect(state, generation, delay));
}

asio::awaitable<void> schedule_reconnect(std::shared_ptr<RemoteRelayNativeState> state,
                                         std::uint64_t generation, std::uint64_t delay_ms) {
    co_await platform::runtime::sleep_for(platform::time::bounded_milliseconds(delay_ms));
    std::optional<RemoteRelayConfig> config;
    std::uint64_t next = 0;
    {
        auto inner = state->lock_inner();
        if (inner->generation != generation || !inner->config || !inner->config->desktop.enabled) {
            co_return;
        }
        advance_generation(*inner);
        next = inner->generation;
        inner->status = "connecting";
        inner->last_error.reset();
        config = inner->config;
    }
    state->emit_status("connecting", std::nullopt);
    spawn_connection(state, std::move(*config), "scheduled_reconnect", next);
}

} // namespace tarn::remote::relay
