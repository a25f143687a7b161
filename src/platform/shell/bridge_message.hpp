#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "platform/shell/ipc.hpp"

// The messages the page posts to the bridge, checked and decoded before routing.
namespace tarn::platform::shell {

// Messages above this size are refused before they are parsed.
inline constexpr std::size_t kMaxBridgeMessageBytes = 64 * 1024 * 1024;

// One decoded call from the page, before routing.
struct BridgeMessage {
    std::string command;
    Payload payload;
};

// Checks and decodes one raw message; the error is the rejection value's text.
Result<BridgeMessage> decode_bridge_message(std::string_view text, std::string_view bridge_key);

} // namespace tarn::platform::shell
