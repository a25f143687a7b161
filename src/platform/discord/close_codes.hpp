#pragma once

#include <cstdint>
#include <string>

namespace tarn::platform::discord {

// What the gateway client does after the connection closed with a code.
enum class AfterClose {
    // Reconnect and resume the session.
    Resume,
    // Reconnect and identify anew; the session is gone.
    Identify,
    // Give up: reconnecting cannot succeed.
    Stop,
};

struct CloseVerdict {
    AfterClose action = AfterClose::Resume;
    // Why the client stopped, for Stop.
    std::string reason;
};

// Discord's rules for its gateway close codes; any other code (or a dropped connection) resumes.
CloseVerdict judge_close(std::uint16_t code);

} // namespace tarn::platform::discord
