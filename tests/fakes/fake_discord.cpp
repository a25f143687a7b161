/*
 * Runs a Discord double on a loopback port, where REST and the gateway share one listener: serve()
 * reads HTTP requests and hands a WebSocket upgrade over to run_gateway(). Tests call the public
 * methods from their own thread, while the sockets belong to the loop's thread. Settings, counters
 * and records are shared under Server's mutex, and work that touches the live socket is posted
 * with on_io(). Events are numbered and kept for the current session, so a client that resumes can
 * be sent what it missed.
 */
#include "fake_discord.hpp"

#include <mutex>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>

#include "fakes/loopback_websocket.hpp"

namespace tarn::testing {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Awaits hand back the error code as a tuple element instead of throwing, so a client that goes
// away ends its coroutine by an ordinary branch.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::string_view kApiPrefix = "/api/v10";

// The s and t keys are present in all frames and null unless given; only add_event() passes them.
// frame_text(11, Json()) therefore gives op 11 with d, s and t all null.
std::string frame_text(int op, const Json& d, std::optional<std::int64_t> s = std::nullopt,
                       std::optional<std::string> t = std::nullopt) {
    Json frame = {{"op", op}, {"d", d}};
    frame["s"] = s ? Json(*s) : Json(nullptr);
    frame["t"] = t ? Json(*t) : Json(nullptr);
    return frame.dump();
}

// One gateway connection; everything runs on the fake's one thread.
struct GatewayConnection : FakeWebSocket {
    using FakeWebSocket::FakeWebSocket;

    // Counts from 1 in the order connections were accepted. It tags the recorded frames and goes
    // into the session id.
    int number = 0;
};

// How the failing create-message calls are answered.
struct MessageRefusal {
    // The defaults are the plain 500 that fail_next_messages() restores.
    unsigned status = 500;
    std::int64_t code = 0;
    std::string message = "Internal Server Error";
};

// One rate_limit_next() call. The count runs down to 0 and the spent entry stays in the list,
// where it is skipped.
struct RateFault {
    std::string prefix;
    double retry_after = 0;
    int count = 0;
};

} // namespace

struct FakeDiscord::Server {
    explicit Server(std::string bot_token) : token(std::move(bot_token)) {}

    ~Server() {
        // The live socket goes before the thread's io context does.
        loop.stop();
        live.reset();
    }

    // The auto return type yields a value, so a container is copied out before the lock is
    // released. The mutex is not recursive: the function passed in must not take it again.
    template <class F> auto locked(F read) const {
        const std::lock_guard lock(mutex);
        return read();
    }

    void on_io(std::function<void()> work) { loop.post(std::move(work)); }

    asio::awaitable<void> serve(tcp::socket socket) {
        beast::tcp_stream stream(std::move(socket));
        // Declared outside the loop because a read may take in bytes of the next request, which
        // the next round has to find here.
        beast::flat_buffer buffer;
        while (true) {
            http::request<http::string_body> request;
            auto [error, size] = co_await http::async_read(stream, buffer, request, kTuple);
            if (error) {
                co_return;
            }
            // The upgrade takes the stream away for good, so this coroutine ends along with the
            // gateway connection.
            if (websocket::is_upgrade(request)) {
                co_await run_gateway(stream, request);
                co_return;
            }
            auto response = answer_rest(request);
            auto [write_error, written] = co_await http::async_write(stream, response, kTuple);
            if (write_error || !request.keep_alive()) {
                co_return;
            }
        }
    }

    // --- REST ---

    http::response<http::string_body> reply(const http::request<http::string_body>& request,
                                            http::status status, const Json& body) {
        http::response<http::string_body> response(status, request.version());
        response.keep_alive(request.keep_alive());
        // A null body stands for "no content": no content type is set and the payload stays empty,
        // as the 204 answers need.
        if (!body.is_null()) {
            response.set(http::field::content_type, "application/json");
            response.body() = body.dump();
        }
        response.prepare_payload();
        return response;
    }

    http::response<http::string_body> answer_rest(const http::request<http::string_body>& request) {
        std::string target(request.target());
        // Without a query, find() gives npos and substr() keeps the whole target.
        std::string path = target.substr(0, target.find('?'));
        if (!path.starts_with(kApiPrefix)) {
            return reply(request, http::status::not_found,
                         {{"message", "404: Not Found"}, {"code", 0}});
        }
        path.erase(0, kApiPrefix.size());
        // The text is parsed without exceptions, so a malformed body is recorded as a discarded
        // value and the call is still answered.
        DiscordCall call{std::string(request.method_string()), path,
                         std::string(request[http::field::authorization]),
                         request.body().empty() ? Json()
                                                : Json::parse(request.body(), nullptr, false),
                         std::chrono::steady_clock::now()};
        const std::lock_guard lock(mutex);
        // Recorded before the token and fault checks, so calls() also shows requests that end in
        // 401, 429 or 404. Targets outside the API prefix were turned away above and leave no
        // record.
        calls.push_back(call);
        if (call.authorization != "Bot " + token) {
            return reply(request, http::status::unauthorized,
                         {{"message", "401: Unauthorized"}, {"code", 0}});
        }
        // The first matching entry with a count left answers, so overlapping limits are used up in
        // the order they were added. This comes before route_rest(): a limited call creates no
        // message and uses up none of the planned message failures. With a count of 2, two
        // matching calls get 429 and the third is routed.
        for (auto& fault : rate_faults) {
            if (fault.count > 0 && path.starts_with(fault.prefix)) {
                --fault.count;
                auto response = reply(request, http::status::too_many_requests,
                                      {{"message", "You are being rate limited."},
                                       {"retry_after", fault.retry_after},
                                       {"global", false}});
                response.set("Retry-After", fmt::format("{}", fault.retry_after));
                return response;
            }
        }
        auto response = route_rest(request, call);
        // Applies to whatever route_rest() answered, errors included, but not to the 401 and 429
        // returns above. If several prefixes match, set() replaces the headers and the last one
        // added wins.
        for (const auto& [prefix, reset_after] : exhausted) {
            if (path.starts_with(prefix)) {
                response.set("X-RateLimit-Limit", "1");
                response.set("X-RateLimit-Remaining", "0");
                response.set("X-RateLimit-Reset-After", fmt::format("{}", reset_after));
            }
        }
        return response;
    }

    // Under the lock.
    http::response<http::string_body> route_rest(const http::request<http::string_body>& request,
                                                 const DiscordCall& call) {
        const auto& path = call.path;
        if (call.method == "GET" && path == "/users/@me") {
            return reply(request, http::status::ok,
                         {{"id", std::to_string(kBotId)}, {"username", kBotName}, {"bot", true}});
        }
        if (call.method == "GET" && path == "/gateway/bot") {
            if (failing_gateway_lookups > 0) {
                --failing_gateway_lookups;
                return reply(request, http::status::service_unavailable,
                             {{"message", "Service Unavailable"}, {"code", 0}});
            }
            return reply(request, http::status::ok, {{"url", gateway_url()}, {"shards", 1}});
        }
        if (call.method == "POST" && path.starts_with("/channels/") &&
            path.ends_with("/messages")) {
            // The grace count is spent first, and only then the failures. After
            // fail_next_messages(2, 1) the first create succeeds, the next two are refused and the
            // fourth succeeds again.
            if (messages_before_failing > 0) {
                --messages_before_failing;
            } else if (failing_messages > 0) {
                --failing_messages;
                return reply(
                    request, static_cast<http::status>(message_refusal.status),
                    {{"message", message_refusal.message}, {"code", message_refusal.code}});
            }
            // Cuts off "/channels/" (10 characters) in front and "/messages" (9) behind.
            // "/channels/42/messages" has 21 characters, so 2 are taken from position 10: "42".
            const std::string channel = path.substr(10, path.size() - 10 - 9);
            Json answer = {{"id", std::to_string(next_message_id++)}, {"channel_id", channel}};
            // A body without content still gets a message id, but adds nothing to created_texts.
            if (call.body.is_object() && call.body.contains("content")) {
                answer["content"] = call.body["content"];
                created_texts.push_back(call.body["content"].get<std::string>());
            }
            return reply(request, http::status::ok, answer);
        }
        if (call.method == "POST" && path.starts_with("/channels/") && path.ends_with("/typing")) {
            return reply(request, http::status::no_content, Json());
        }
        if (call.method == "POST" && path.starts_with("/interactions/") &&
            path.ends_with("/callback")) {
            return reply(request, http::status::no_content, Json());
        }
        // A known path with another method ends up here too.
        return reply(request, http::status::not_found,
                     {{"message", "404: Not Found"}, {"code", 0}});
    }

    // --- gateway ---

    std::string gateway_url() const {
        return fmt::format("ws://127.0.0.1:{}/gateway", loop.port());
    }

    asio::awaitable<void> run_gateway(beast::tcp_stream& stream,
                                      const http::request<http::string_body>& request) {
        // Shared ownership lets live point to the connection as well, while this coroutine keeps
        // it alive until its read loop ends.
        auto connection = std::make_shared<GatewayConnection>(std::move(stream));
        auto [error] = co_await connection->ws.async_accept(request, kTuple);
        if (error) {
            co_return;
        }
        std::int64_t interval = 0;
        bool silent = false;
        {
            // The block releases the mutex before the next co_await. Held across a suspension, it
            // would block the one thread as soon as another coroutine wanted it.
            const std::lock_guard lock(mutex);
            connection->number = ++connection_count;
            interval = heartbeat_interval.count();
            // Each accepted connection uses up one silent turn: after withhold_hello(1) the first
            // gets no hello and the second does. A silent connection still has its frames read and
            // answered.
            silent = silent_connections > 0;
            silent_connections -= silent ? 1 : 0;
        }
        if (!silent) {
            connection->send_text(frame_text(10, {{"heartbeat_interval", interval}}));
        }
        beast::flat_buffer buffer;
        while (true) {
            // Reads append to the buffer, so without this a frame would be parsed together with
            // the ones before it.
            buffer.clear();
            auto [read_error, size] = co_await connection->ws.async_read(buffer, kTuple);
            if (read_error) {
                // Only a WebSocket close updates the code; a connection that is simply cut leaves
                // the earlier value in place.
                if (read_error == websocket::error::closed) {
                    const std::lock_guard lock(mutex);
                    last_client_close = connection->ws.reason().code;
                }
                break;
            }
            const Json frame = Json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
            // Text that is not JSON, is not an object or has no integer op is skipped: it is not
            // recorded in frames and the connection stays open.
            if (!frame.is_object() || !frame.contains("op") || !frame["op"].is_number_integer()) {
                continue;
            }
            handle_client_frame(connection, frame["op"].get<int>(),
                                frame.contains("d") ? frame["d"] : Json());
        }
        connection->ended = true;
        // A newer connection may have identified or resumed in the meantime and must stay live, so
        // only this connection's own entry is cleared.
        if (live == connection) {
            live.reset();
        }
        // Counted last, so once ended_connections() shows the end, live no longer holds this
        // connection.
        const std::lock_guard lock(mutex);
        ++ended_count;
    }

    void handle_client_frame(const std::shared_ptr<GatewayConnection>& connection, int op,
                             const Json& d) {
        // Held for the whole call, which has no suspension point, so session state and the frames
        // sent from it change together.
        std::unique_lock lock(mutex);
        // Recorded before it is judged, so frames() includes refused identifies, heartbeats left
        // without an ACK and unknown ops.
        frames.push_back({connection->number, op, d});
        switch (op) {
        case 1:
            if (!acks_withheld) {
                connection->send_text(frame_text(11, Json()));
            }
            return;
        case 2: {
            // The is_object() test must come first, since value() throws on other JSON types. A
            // refused identify leaves the current session untouched.
            if (!d.is_object() || d.value("token", "") != token) {
                connection->close_with(4004);
                return;
            }
            // There is one session at a time, and an accepted identify replaces it. Events stored
            // until then are discarded, including ones dispatched before any client came, and
            // READY gets sequence number 1.
            session_id = fmt::format("fake-session-{}", connection->number);
            events.clear();
            sequence = 0;
            live = connection;
            Json ready = {
                {"v", 10},
                {"user", {{"id", std::to_string(kBotId)}, {"username", kBotName}, {"bot", true}}},
                {"session_id", session_id},
                {"resume_gateway_url", gateway_url()},
                {"guilds", Json::array()}};
            add_event("READY", std::move(ready));
            return;
        }
        case 6: {
            // The session id must not be empty: otherwise a resume with an empty id would match
            // before any identify had been accepted.
            const bool known = d.is_object() && d.value("token", "") == token &&
                               !session_id.empty() && d.value("session_id", "") == session_id &&
                               d.contains("seq") && d["seq"].is_number_integer();
            if (!known) {
                // The connection stays open after this, so the client can identify on it.
                connection->send_text(frame_text(9, false));
                return;
            }
            // Set before add_event(), which sends RESUMED to the live connection.
            live = connection;
            // With seq 5 and replay_seen 0, events from 6 on are sent; with replay_seen 2 the
            // limit is 3, so 4 and 5 are sent once more.
            const std::int64_t from = d["seq"].get<std::int64_t>() - replay_seen;
            for (const auto& [seq, text] : events) {
                if (seq > from) {
                    connection->send_text(text);
                }
            }
            // Follows the replay so that numbers arrive in rising order. RESUMED takes a number
            // and is stored like other events, so a later resume can replay it.
            add_event("RESUMED", Json::object());
            return;
        }
        default:
            return;
        }
    }

    // Under the lock, on the fake's thread.
    void add_event(std::string type, Json d) {
        const std::int64_t seq = ++sequence;
        std::string text = frame_text(0, d, seq, std::move(type));
        // The finished text is stored, so a replay repeats the same sequence number and content.
        // It is stored whether or not a client is live.
        events.emplace_back(seq, text);
        if (live && !live->ended) {
            live->send_text(std::move(text));
        }
    }

    std::string token;
    // Mutable so that const readers can lock it.
    mutable std::mutex mutex;
    std::chrono::milliseconds heartbeat_interval{45'000};
    bool acks_withheld = false;
    int silent_connections = 0;
    int replay_seen = 0;
    // Empty until an identify is accepted. It outlives the connection, which is what makes a
    // resume possible.
    std::string session_id;
    std::vector<std::pair<std::int64_t, std::string>> events;
    std::int64_t sequence = 0;
    // The connection that last identified or resumed, or null. It is used on the loop's thread
    // only, apart from the destructor after the loop has stopped, so posted work may read it
    // without the mutex.
    std::shared_ptr<GatewayConnection> live;
    int connection_count = 0;
    int ended_count = 0;
    std::optional<std::uint16_t> last_client_close;
    std::vector<GatewayFrameSeen> frames;
    std::vector<DiscordCall> calls;
    std::vector<RateFault> rate_faults;
    std::vector<std::pair<std::string, double>> exhausted;
    int failing_messages = 0;
    MessageRefusal message_refusal;
    int failing_gateway_lookups = 0;
    std::vector<std::string> created_texts;
    int messages_before_failing = 0;
    // One run of ids for all channels; refused calls use none.
    std::uint64_t next_message_id = 9000;
    // Last: made after everything it serves with.
    LoopbackIoThread loop{[this](tcp::socket socket) { return serve(std::move(socket)); }};
};

FakeDiscord::FakeDiscord(std::string token)
    : token_(std::move(token)), server_(std::make_unique<Server>(token_)) {}

FakeDiscord::~FakeDiscord() = default;

std::string FakeDiscord::api_url() const {
    return fmt::format("http://127.0.0.1:{}{}", server_->loop.port(), kApiPrefix);
}

std::string FakeDiscord::gateway_url() const {
    return server_->gateway_url();
}

void FakeDiscord::set_heartbeat_interval(std::chrono::milliseconds interval) {
    server_->locked([&] { return server_->heartbeat_interval = interval; });
}

void FakeDiscord::withhold_acks(bool withhold) {
    server_->locked([&] { return server_->acks_withheld = withhold; });
}

void FakeDiscord::withhold_hello(int connections) {
    // Replaces what is left of an earlier call instead of adding to it, so 0 cancels it.
    server_->locked([&] { return server_->silent_connections = connections; });
}

void FakeDiscord::replay_seen_on_resume(int count) {
    server_->locked([&] { return server_->replay_seen = count; });
}

void FakeDiscord::dispatch(std::string type, Json d) {
    auto* server = server_.get();
    // Returns before the event is numbered or sent, so a test has to wait for its effect. The raw
    // pointer works because the loop that runs this belongs to the same Server.
    server->on_io([server, type = std::move(type), d = std::move(d)]() mutable {
        const std::lock_guard lock(server->mutex);
        server->add_event(std::move(type), std::move(d));
    });
}

void FakeDiscord::push_message(std::uint64_t message_id, std::uint64_t channel_id,
                               std::uint64_t guild_id, std::uint64_t author_id,
                               std::string author_name, std::string content,
                               std::vector<std::uint64_t> mentions, bool author_is_bot) {
    Json mentioned = Json::array();
    for (auto id : mentions) {
        mentioned.push_back({{"id", std::to_string(id)}, {"username", "someone"}});
    }
    Json d = {
        {"id", std::to_string(message_id)},
        {"channel_id", std::to_string(channel_id)},
        {"author",
         {{"id", std::to_string(author_id)}, {"username", author_name}, {"bot", author_is_bot}}},
        {"content", content},
        {"mentions", mentioned}};
    // Left out altogether for a direct message, not sent as "0".
    if (guild_id != 0) {
        d["guild_id"] = std::to_string(guild_id);
    }
    dispatch("MESSAGE_CREATE", std::move(d));
}

void FakeDiscord::push_click(std::uint64_t interaction_id, std::uint64_t channel_id,
                             std::uint64_t user_id, std::string user_name, std::string custom_id) {
    // The interaction token follows from the id: 7 gives "interaction-token-7", which a test can
    // look for in the callback path.
    dispatch("INTERACTION_CREATE",
             {{"id", std::to_string(interaction_id)},
              {"token", fmt::format("interaction-token-{}", interaction_id)},
              {"type", 3},
              {"channel_id", std::to_string(channel_id)},
              {"user", {{"id", std::to_string(user_id)}, {"username", user_name}}},
              {"data", {{"custom_id", custom_id}, {"component_type", 2}}}});
}

// Bypasses add_event(): the text gets no sequence number, is lost when nobody is live and is not
// replayed on resume.
void FakeDiscord::send_raw(std::string text) {
    auto* server = server_.get();
    server->on_io([server, text = std::move(text)]() mutable {
        if (server->live) {
            server->live->send_text(std::move(text));
        }
    });
}

void FakeDiscord::send_reconnect() {
    send_raw(frame_text(7, Json()));
}

void FakeDiscord::send_invalid_session(bool resumable) {
    send_raw(frame_text(9, resumable));
}

void FakeDiscord::drop_connection() {
    auto* server = server_.get();
    server->on_io([server] {
        // Emptying live first means that events dispatched from now on are only stored. The
        // session remains, so the client can resume and receive them.
        if (auto live = std::move(server->live)) {
            live->drop();
        }
    });
}

void FakeDiscord::close_with(std::uint16_t code) {
    auto* server = server_.get();
    server->on_io([server, code] {
        // Clears live for the same reason as drop_connection(); the read loop still holds the
        // connection and counts its end.
        if (auto live = std::move(server->live)) {
            live->close_with(code);
        }
    });
}

void FakeDiscord::rate_limit_next(std::string path_prefix, double retry_after, int count) {
    server_->locked([&] {
        server_->rate_faults.push_back({std::move(path_prefix), retry_after, count});
        return 0;
    });
}

void FakeDiscord::announce_exhausted_bucket(std::string path_prefix, double reset_after) {
    server_->locked([&] {
        // Nothing removes an entry, so the headers stay on matching answers for the fake's
        // lifetime.
        server_->exhausted.emplace_back(std::move(path_prefix), reset_after);
        return 0;
    });
}

void FakeDiscord::fail_next_messages(int count, int after) {
    server_->locked([&] {
        server_->messages_before_failing = after;
        // Resets the answer to the plain 500, which an earlier refuse_next_messages() may have
        // changed.
        server_->message_refusal = MessageRefusal{};
        return server_->failing_messages = count;
    });
}

void FakeDiscord::refuse_next_messages(unsigned status, std::int64_t code, std::string message,
                                       int count) {
    server_->locked([&] {
        // Drops any grace count left by fail_next_messages(), so the refusals start with the very
        // next message.
        server_->messages_before_failing = 0;
        server_->message_refusal = MessageRefusal{status, code, std::move(message)};
        return server_->failing_messages = count;
    });
}

void FakeDiscord::fail_next_gateway_lookups(int count) {
    server_->locked([&] { return server_->failing_gateway_lookups = count; });
}

std::vector<DiscordCall> FakeDiscord::calls(std::string_view path_prefix) const {
    return server_->locked([&] {
        std::vector<DiscordCall> found;
        for (const auto& call : server_->calls) {
            // Compares plain text below the API prefix: "/channels/4" also finds channel 42, and
            // an empty prefix finds all calls.
            if (call.path.starts_with(path_prefix)) {
                found.push_back(call);
            }
        }
        return found;
    });
}

std::vector<GatewayFrameSeen> FakeDiscord::frames(int op) const {
    return server_->locked([&] {
        std::vector<GatewayFrameSeen> found;
        for (const auto& frame : server_->frames) {
            // A negative op selects all frames.
            if (op < 0 || frame.op == op) {
                found.push_back(frame);
            }
        }
        return found;
    });
}

std::vector<std::string> FakeDiscord::sent_texts() const {
    return server_->locked([&] { return server_->created_texts; });
}

int FakeDiscord::connections() const {
    return server_->locked([&] { return server_->connection_count; });
}

int FakeDiscord::ended_connections() const {
    return server_->locked([&] { return server_->ended_count; });
}

std::optional<std::uint16_t> FakeDiscord::last_client_close() const {
    return server_->locked([&] { return server_->last_client_close; });
}

bool FakeDiscord::wait_until(const std::function<bool()>& done,
                             std::chrono::milliseconds timeout) const {
    const auto until = std::chrono::steady_clock::now() + timeout;
    // Runs done() without the lock, so it may call the locking readers. It is checked before the
    // clock, so it runs at least once even with a timeout of 0, and then about every 5 ms.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace tarn::testing
