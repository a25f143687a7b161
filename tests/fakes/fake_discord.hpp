#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.hpp"

namespace tarn::testing {

// One REST call as the fake received it.
struct DiscordCall {
    std::string method;
    // Below "/api/v10", e.g. "/channels/42/messages".
    std::string path;
    std::string authorization;
    // The JSON body; null when there was none.
    Json body;
    std::chrono::steady_clock::time_point received;
};

// One gateway frame a client sent.
struct GatewayFrameSeen {
    int connection = 0;
    int op = -1;
    Json d;
};

// Discord on 127.0.0.1 for one bot: the REST API under "/api/v10" (users/@me, gateway/bot,
// channel messages and typing, interaction callbacks) and the gateway as plain ws:// on the same
// port, speaking the real opcodes and close codes: hello, identify (READY), heartbeat ACKs,
// dispatch with sequence numbers, resume with replay of what the client missed, op 7, op 9.
// Another token gets 401 from REST and close code 4004 from the gateway.
class FakeDiscord {
public:
    explicit FakeDiscord(std::string token = "fake-discord-token");
    ~FakeDiscord();
    FakeDiscord(const FakeDiscord&) = delete;
    FakeDiscord& operator=(const FakeDiscord&) = delete;

    const std::string& token() const { return token_; }
    // "http://127.0.0.1:{port}/api/v10", the value for VESKTARN_DISCORD_API_URL.
    std::string api_url() const;
    // What gateway/bot answers, "ws://127.0.0.1:{port}/gateway".
    std::string gateway_url() const;

    static constexpr std::uint64_t kBotId = 5000;
    static constexpr const char* kBotName = "FakeBot";

    // Heartbeat interval hello announces (default 45 s).
    void set_heartbeat_interval(std::chrono::milliseconds interval);
    // While set, heartbeats get no ACK.
    void withhold_acks(bool withhold);
    // The next `connections` gateway connections get no hello.
    void withhold_hello(int connections);
    // A resume replays this many events the client had already seen too (default 0).
    void replay_seen_on_resume(int count);

    // Adds an event to the session and sends it when a client is live; one that is not gets it
    // when it resumes.
    void dispatch(std::string type, Json d);
    // A MESSAGE_CREATE; `guild_id` 0 makes it a direct message.
    void push_message(std::uint64_t message_id, std::uint64_t channel_id, std::uint64_t guild_id,
                      std::uint64_t author_id, std::string author_name, std::string content,
                      std::vector<std::uint64_t> mentions = {}, bool author_is_bot = false);
    // An INTERACTION_CREATE for a button click in a direct message.
    void push_click(std::uint64_t interaction_id, std::uint64_t channel_id, std::uint64_t user_id,
                    std::string user_name, std::string custom_id);
    // Raw text to the live client (malformed frames, unknown opcodes).
    void send_raw(std::string text);
    void send_reconnect();
    void send_invalid_session(bool resumable);
    // Ends the live connection: without a closing handshake, or with a close code.
    void drop_connection();
    void close_with(std::uint16_t code);

    // The next `count` REST calls whose path starts with `path_prefix` get 429 with this
    // retry_after (seconds).
    void rate_limit_next(std::string path_prefix, double retry_after, int count = 1);
    // Answers to `path_prefix` carry X-RateLimit-Remaining 0 and this X-RateLimit-Reset-After.
    void announce_exhausted_bucket(std::string path_prefix, double reset_after);
    // After `after` more created messages, the next `count` create-message calls fail with 500.
    void fail_next_messages(int count, int after = 0);
    // The next `count` create-message calls are refused with this status and the JSON error
    // Discord gives with it: {"message": message, "code": code}.
    void refuse_next_messages(unsigned status, std::int64_t code, std::string message,
                              int count = 1);
    // The next `count` gateway/bot lookups fail with 503.
    void fail_next_gateway_lookups(int count);

    std::vector<DiscordCall> calls(std::string_view path_prefix = {}) const;
    std::vector<GatewayFrameSeen> frames(int op = -1) const;
    // The "content" of every message created, in order (refused calls left out).
    std::vector<std::string> sent_texts() const;
    // How many gateway connections were accepted, and how many of them have ended.
    int connections() const;
    int ended_connections() const;
    // The close code the last client connection sent, when it closed with one.
    std::optional<std::uint16_t> last_client_close() const;

    // True once `done` holds within `timeout`.
    bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) const;

private:
    struct Server;

    std::string token_;
    std::unique_ptr<Server> server_;
};

} // namespace tarn::testing
