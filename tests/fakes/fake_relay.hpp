#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/json.hpp"

namespace tarn::testing {

// One HTTP request the fake received.
struct RelayRequestSeen {
    std::string method;
    std::string path;
    std::string authorization;
    // Every header, in order, as received.
    std::vector<std::pair<std::string, std::string>> headers;
};

// The maker's relay service on 127.0.0.1: the desktop's token endpoint
// (POST /api/app/remote/desktop/token answering {"websocketUrl"}), its settings
// (GET /api/app/remote/desktop) and the relay websocket (plain ws:// on the same port), whose text
// messages are frames {"v":1,"messages":[…]}. It answers relay pings with pongs and records every
// message the desktop sends; tests play the phones by pushing frames.
class FakeRelay {
public:
    FakeRelay();
    ~FakeRelay();
    FakeRelay(const FakeRelay&) = delete;
    FakeRelay& operator=(const FakeRelay&) = delete;

    // "http://127.0.0.1:{port}", the relay's server URL.
    std::string server_url() const;
    // "ws://127.0.0.1:{port}/relay", what the token endpoint answers.
    std::string websocket_url() const;

    // Token endpoint: the status and body of its answers (default 200 with websocket_url()).
    void answer_token(int status, std::string body);
    // While set, token requests get no answer at all.
    void hold_token_requests(bool hold);
    // Settings endpoint: its answers' body (status 200), or another status.
    void answer_settings(int status, std::string body);
    // While set, relay pings get no pong.
    void withhold_pongs(bool withhold);
    // While set, websocket upgrades are read but never answered.
    void hold_handshakes(bool hold);
    // The live connection reads nothing more, so the desktop's writes fill the TCP window; what
    // it was reading is not recorded. Later connections read as usual.
    void stop_reading();

    // A message to the live desktop connection: text or binary.
    void push(std::string text, bool binary = false);
    // Ends the live connection: a close frame with a code and reason, one without code, the TCP
    // connection dropped, or dropped in the middle of a frame.
    void close_with(std::uint16_t code, std::string reason);
    void close_without_code();
    void drop_connection();
    void drop_mid_frame();

    std::vector<RelayRequestSeen> requests() const;
    // The websocket upgrade requests, in order.
    std::vector<RelayRequestSeen> upgrades() const;
    std::size_t token_requests() const;
    std::size_t settings_requests() const;
    // Websocket connections accepted so far, and those still open.
    int connections() const;
    int open_connections() const;
    // Every message the desktop sent, in order (all connections).
    std::vector<std::string> received() const;
    // The envelopes of every frame the desktop sent that are not pings.
    std::vector<Json> envelopes() const;
    // Whether a close frame from the desktop arrived on some connection.
    bool desktop_closed() const;

    // Polls until `done` holds or `limit` passes.
    bool wait_until(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

private:
    struct Server;
    std::unique_ptr<Server> server_;
};

} // namespace tarn::testing
