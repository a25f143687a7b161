#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace tarn::platform::whatsapp {

inline constexpr std::string_view kGroupServer = "g.us";

// An address of a person, device or chat: "user[.agent][:device]@server".
struct Jid {
    std::string user;
    std::string server;
    std::uint8_t agent = 0;
    std::uint16_t device = 0;
    std::uint16_t integrator = 0;

    bool operator==(const Jid&) const = default;
};

// Errors name what is wrong: "empty address", "missing '@' in …", "bad device in …".
Result<Jid> parse_jid(std::string_view text);
// The text form; the integrator has none.
std::string to_string(const Jid& jid);

// The same user, server and integrator with device and agent 0.
Jid device_free(const Jid& jid);
// Same user and server, whatever device, agent and integrator.
bool same_account(const Jid& a, const Jid& b);

} // namespace tarn::platform::whatsapp
