#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/json/record.hpp"

// What the direct link reports to the interface about its connections.
namespace tarn::remote::direct {

// Hands one event to every window and calls `taken` once the windows have taken it; callable from
// any thread.
using EventSink = std::function<void(std::string_view event, const Json& payload,
                                     std::function<void()> taken)>;

struct ConnectionEvent {
    std::uint64_t connection_id = 0;
};

struct MessageEvent {
    std::uint64_t connection_id = 0;
    std::string data;
};

// The names of one side's events: "{prefix}:connected", ":message" and ":closed".
struct EventNames {
    std::string connected;
    std::string message;
    std::string closed;
};

inline const EventNames kHostEvents{"vesk-tarn-remote-host:connected",
                                    "vesk-tarn-remote-host:message",
                                    "vesk-tarn-remote-host:closed"};
inline const EventNames kClientEvents{"", "vesk-tarn-remote-client:message",
                                      "vesk-tarn-remote-client:closed"};

} // namespace tarn::remote::direct

namespace tarn::json {

template <> struct RecordFields<remote::direct::ConnectionEvent> {
    static constexpr auto list =
        std::make_tuple(field("connectionId", &remote::direct::ConnectionEvent::connection_id));
};
template <> struct RecordFields<remote::direct::MessageEvent> {
    static constexpr auto list =
        std::make_tuple(field("connectionId", &remote::direct::MessageEvent::connection_id),
                        field("data", &remote::direct::MessageEvent::data));
};

} // namespace tarn::json
