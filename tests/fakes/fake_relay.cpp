/*
 * Accepts loopback connections and treats each as one HTTP exchange or one websocket. The io
 * thread behind loop runs serve(), which answers plain requests from canned settings and hands
 * upgrades to run_socket(), where a read loop feeds on_message(). Tests act from another thread in
 * two ways: canned answers and records are shared under the mutex, while whatever touches the live
 * socket is posted to the io thread with on_io(). Posted calls other than stop_reading() return
 * before they take effect, so tests follow them with wait_until() on the counters.
 */
#include "fake_relay.hpp"

#include <future>
#include <mutex>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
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

// Makes each awaited operation hand back its error code in a tuple instead of throwing, so a
// client that disconnects ends the coroutine by a plain co_return or break.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

using Outgoing = FakeWebSocket::Outgoing;

// A text frame's header announcing 1000 bytes, then 10 of them, then the end.
void cut_mid_frame(FakeWebSocket& connection) {
    connection.ended = true;
    // 0x81 is a final text frame, 0x7e (126) says that a 16-bit length follows, and 0x03e8 is
    // 1000. With the 10 bytes added below, 14 bytes go out where 1004 were due. They are written
    // to the TCP socket under the websocket layer, which would otherwise frame them itself.
    std::string partial = "\x81\x7e\x03\xe8";
    partial += std::string(10, 'x');
    beast::error_code ignored;
    auto& socket = beast::get_lowest_layer(connection.ws).socket();
    asio::write(socket, asio::buffer(partial), ignored);
    socket.close(ignored);
}

} // namespace

// Two threads use this state. live, stopped and handshakes_held belong to the io thread and are
// reached through on_io(); the other fields that change go through the mutex.
struct FakeRelay::Server {
    Server() { token_body = Json{{"websocketUrl", websocket_url()}}.dump(); }

    ~Server() {
        // The live socket goes before the thread's io context does.
        loop.stop();
        live.reset();
    }

    std::string websocket_url() const {
        return fmt::format("ws://127.0.0.1:{}/relay", loop.port());
    }

    void on_io(std::function<void()> work) { loop.post(std::move(work)); }

    // Handles one connection from its first request to its end. A second request on the same
    // connection is not read, which is why the answer turns keep-alive off.
    asio::awaitable<void> serve(tcp::socket socket) {
        beast::tcp_stream stream(std::move(socket));
        beast::flat_buffer buffer;
        http::request<http::string_body> request;
        auto [error, size] = co_await http::async_read(stream, buffer, request, kTuple);
        if (error) {
            co_return;
        }
        RelayRequestSeen seen{std::string(request.method_string()),
                              std::string(request.target()),
                              std::string(request[http::field::authorization]),
                              {}};
        for (const auto& field : request) {
            seen.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        }
        // The path is not checked for upgrades. They are listed in upgrades and not in requests,
        // and before the handshake, so a held or failed handshake still shows up there.
        if (websocket::is_upgrade(request)) {
            {
                const std::lock_guard lock(mutex);
                upgrades.push_back(std::move(seen));
            }
            co_await run_socket(std::move(stream), request);
            co_return;
        }
        int status = 404;
        std::string body = R"({"error":"not found"})";
        // The answer is copied out under the lock and sent after its release, because a coroutine
        // must not keep a mutex locked across co_await. A held token request has by then been
        // recorded and counted.
        bool hold = false;
        {
            const std::lock_guard lock(mutex);
            requests.push_back(seen);
            if (seen.method == "POST" && seen.path == "/api/app/remote/desktop/token") {
                ++token_count;
                hold = token_held;
                status = token_status;
                body = token_body;
            } else if (seen.method == "GET" && seen.path == "/api/app/remote/desktop") {
                ++settings_count;
                status = settings_status;
                body = settings_body;
            }
        }
        if (hold) {
            // Keeps the connection until the client gives up or the fake ends.
            beast::flat_buffer rest;
            auto [ignored, read] = co_await stream.async_read_some(rest.prepare(1), kTuple);
            co_return;
        }
        http::response<http::string_body> response(static_cast<http::status>(status), 11);
        response.set(http::field::content_type, "application/json");
        response.keep_alive(false);
        response.body() = body;
        response.prepare_payload();
        auto [write_error, written] = co_await http::async_write(stream, response, kTuple);
        beast::error_code ignored;
        stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }

    // Runs one websocket until it ends. The request is taken by reference: it lives in the frame
    // of serve(), which stays suspended on this call.
    asio::awaitable<void> run_socket(beast::tcp_stream stream,
                                     const http::request<http::string_body>& request) {
        if (handshakes_held) {
            beast::flat_buffer rest;
            auto [ignored, read] = co_await stream.async_read_some(rest.prepare(1), kTuple);
            co_return;
        }
        auto connection = std::make_shared<FakeWebSocket>(std::move(stream));
        auto [error] = co_await connection->ws.async_accept(request, kTuple);
        if (error) {
            co_return;
        }
        {
            const std::lock_guard lock(mutex);
            ++connection_count;
            ++open_count;
        }
        // The newest connection takes the place of an earlier one as the target of pushes and
        // closes. The earlier one keeps being read, since its own coroutine still shares ownership
        // of it.
        live = connection;
        beast::flat_buffer buffer;
        while (true) {
            buffer.clear();
            auto [read_error, size] = co_await connection->ws.async_read(buffer, kTuple);
            // A read that was pending when stop_reading() ran can still complete with a message.
            // It ends up here and is dropped before on_message() could record it.
            if (!read_error && stopped == connection.get()) {
                // Waits, reading nothing, until the connection fails or the fake ends.
                auto& socket = beast::get_lowest_layer(connection->ws).socket();
                auto [wait_error] = co_await socket.async_wait(tcp::socket::wait_error, kTuple);
                break;
            }
            if (read_error) {
                // Beast reports closed once the peer's close frame has come in. A dropped TCP
                // connection gives another error and leaves closed_by_desktop as it was.
                if (read_error == websocket::error::closed) {
                    const std::lock_guard lock(mutex);
                    closed_by_desktop = true;
                }
                break;
            }
            on_message(*connection, beast::buffers_to_string(buffer.data()));
        }
        connection->ended = true;
        // If connection B replaced A, the end of A must not clear B. After a drop, live is empty
        // already.
        if (live == connection) {
            live.reset();
        }
        const std::lock_guard lock(mutex);
        --open_count;
    }

    // Records the raw text first, so pings and text that is not JSON also appear in received(),
    // then answers pings unless pongs are withheld.
    void on_message(FakeWebSocket& connection, std::string text) {
        // Parsing without exceptions yields a discarded value for bad JSON, which the is_object()
        // test below turns away.
        Json frame = Json::parse(text, nullptr, false);
        bool pongs = false;
        {
            const std::lock_guard lock(mutex);
            received.push_back(text);
            pongs = !pongs_withheld;
        }
        if (!pongs || !frame.is_object() || !frame.contains("messages")) {
            return;
        }
        for (const auto& envelope : frame["messages"]) {
            if (envelope.value("type", "") == "relay.ping") {
                // A ping with id "7" is answered by "pong-7" with the ping's payload echoed, or {}
                // if it had none. Two pings in one frame get two pong frames.
                Json pong = {{"v", 1},
                             {"id", "pong-" + envelope.value("id", "")},
                             {"type", "relay.pong"},
                             {"ts", 1},
                             {"payload", envelope.value("payload", Json::object())}};
                connection.send({Outgoing::Kind::Text,
                                 Json{{"v", 1}, {"messages", Json::array({pong})}}.dump()});
            }
        }
    }

    std::shared_ptr<FakeWebSocket> live;
    // The connection that reads no more; compared, never used.
    const FakeWebSocket* stopped = nullptr;

    // Guards the records, counters and canned answers below. handshakes_held needs no lock, being
    // read and written on the io thread.
    mutable std::mutex mutex;
    std::vector<RelayRequestSeen> requests;
    std::vector<RelayRequestSeen> upgrades;
    std::vector<std::string> received;
    int token_status = 200;
    std::string token_body;
    bool token_held = false;
    int settings_status = 200;
    std::string settings_body = R"({"desktop":null,"mobileDevices":[]})";
    bool pongs_withheld = false;
    bool handshakes_held = false;
    std::size_t token_count = 0;
    std::size_t settings_count = 0;
    int connection_count = 0;
    int open_count = 0;
    bool closed_by_desktop = false;
    // Last: made after everything it serves with.
    LoopbackIoThread loop{[this](tcp::socket socket) { return serve(std::move(socket)); }};
};

FakeRelay::FakeRelay() : server_(std::make_unique<Server>()) {}
// Defined here because unique_ptr needs the complete Server type to delete it.
FakeRelay::~FakeRelay() = default;

std::string FakeRelay::server_url() const {
    return fmt::format("http://127.0.0.1:{}", server_->loop.port());
}

std::string FakeRelay::websocket_url() const {
    return server_->websocket_url();
}

// The body replaces the default one whole, so a test that still wants a connection must put
// websocketUrl in it.
void FakeRelay::answer_token(int status, std::string body) {
    const std::lock_guard lock(server_->mutex);
    server_->token_status = status;
    server_->token_body = std::move(body);
}

void FakeRelay::hold_token_requests(bool hold) {
    const std::lock_guard lock(server_->mutex);
    server_->token_held = hold;
}

void FakeRelay::answer_settings(int status, std::string body) {
    const std::lock_guard lock(server_->mutex);
    server_->settings_status = status;
    server_->settings_body = std::move(body);
}

void FakeRelay::withhold_pongs(bool withhold) {
    const std::lock_guard lock(server_->mutex);
    server_->pongs_withheld = withhold;
}

// Takes effect when the posted work runs; a handshake that passed the check before then goes on.
void FakeRelay::hold_handshakes(bool hold) {
    server_->on_io([server = server_.get(), hold] { server->handshakes_held = hold; });
}

// Waits until the io thread has marked the connection, which also keeps the captured local promise
// alive. Calling it on the io thread would block forever. With no live connection it sets stopped
// to null, which matches no connection.
void FakeRelay::stop_reading() {
    std::promise<void> done;
    server_->on_io([server = server_.get(), &done] {
        server->stopped = server->live.get();
        done.set_value();
    });
    done.get_future().wait();
}

// Whether a connection is live is decided when the posted work runs, not at the call; without one
// the message is dropped silently. A test should first wait for connections() to rise.
void FakeRelay::push(std::string text, bool binary) {
    server_->on_io([server = server_.get(), text = std::move(text), binary]() mutable {
        if (server->live) {
            server->live->send(
                {binary ? Outgoing::Kind::Binary : Outgoing::Kind::Text, std::move(text)});
        }
    });
}

// Leaves live in place; run_socket() clears it when its read ends.
void FakeRelay::close_with(std::uint16_t code, std::string reason) {
    server_->on_io([server = server_.get(), code, reason = std::move(reason)]() mutable {
        if (server->live) {
            server->live->send({Outgoing::Kind::Close, std::move(reason), code});
        }
    });
}

void FakeRelay::close_without_code() {
    server_->on_io([server = server_.get()] {
        if (server->live) {
            server->live->send({Outgoing::Kind::CloseWithoutCode, {}});
        }
    });
}

// Moving live out first makes pushes posted later do nothing. run_socket() still holds the
// connection, so its read can fail and open_count go down.
void FakeRelay::drop_connection() {
    server_->on_io([server = server_.get()] {
        if (auto live = std::move(server->live)) {
            live->drop();
        }
    });
}

void FakeRelay::drop_mid_frame() {
    server_->on_io([server = server_.get()] {
        if (auto live = std::move(server->live)) {
            cut_mid_frame(*live);
        }
    });
}

std::vector<RelayRequestSeen> FakeRelay::requests() const {
    const std::lock_guard lock(server_->mutex);
    return server_->requests;
}

std::vector<RelayRequestSeen> FakeRelay::upgrades() const {
    const std::lock_guard lock(server_->mutex);
    return server_->upgrades;
}

std::size_t FakeRelay::token_requests() const {
    const std::lock_guard lock(server_->mutex);
    return server_->token_count;
}

std::size_t FakeRelay::settings_requests() const {
    const std::lock_guard lock(server_->mutex);
    return server_->settings_count;
}

int FakeRelay::connections() const {
    const std::lock_guard lock(server_->mutex);
    return server_->connection_count;
}

int FakeRelay::open_connections() const {
    const std::lock_guard lock(server_->mutex);
    return server_->open_count;
}

std::vector<std::string> FakeRelay::received() const {
    const std::lock_guard lock(server_->mutex);
    return server_->received;
}

// Parses the copy that received() returns, so the mutex is not held meanwhile. Frames that are not
// JSON objects with messages are skipped; an envelope without a type counts as no ping and is
// kept.
std::vector<Json> FakeRelay::envelopes() const {
    std::vector<Json> found;
    for (const auto& text : received()) {
        Json frame = Json::parse(text, nullptr, false);
        if (!frame.is_object() || !frame.contains("messages")) {
            continue;
        }
        for (const auto& envelope : frame["messages"]) {
            if (envelope.value("type", "") != "relay.ping") {
                found.push_back(envelope);
            }
        }
    }
    return found;
}

bool FakeRelay::desktop_closed() const {
    const std::lock_guard lock(server_->mutex);
    return server_->closed_by_desktop;
}

// Checks the condition before the clock, so even a limit of zero tests it once. The condition runs
// on the caller's thread without the mutex and may therefore call the locking getters.
bool FakeRelay::wait_until(const std::function<bool()>& done,
                           std::chrono::milliseconds limit) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace tarn::testing
