#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "platform/shell/ipc.hpp"

namespace tarn::platform::shell {

struct AppCore;
class Window;

// Pages of the application are served under this origin.
inline constexpr std::string_view kAppScheme = "tarn";
inline constexpr std::string_view kAppOrigin = "tarn://localhost";

// Messages above this size are refused before they are parsed.
inline constexpr std::size_t kMaxBridgeMessageBytes = 64 * 1024 * 1024;

// Successful answers from this size on travel as a one-time URL the page fetches.
inline constexpr std::size_t kLargeReplyBytes = 256 * 1024;

// Injects the page-side bridge into the window's top frame and answers its calls.
void install_ipc_bridge(AppCore& core, Window& window, WebKitUserContentManager* content);

// One decoded call from the page, before routing.
struct BridgeMessage {
    std::string command;
    Payload payload;
};

// Checks and decodes one raw message; the error is the rejection value's text.
Result<BridgeMessage> decode_bridge_message(std::string_view text, std::string_view bridge_key);

// The reply text the page script unwraps: {"ok":true,"v":…} or {"ok":false,"e":…}.
std::string bridge_envelope(bool ok, std::string_view json_text);

}  // namespace tarn::platform::shell
