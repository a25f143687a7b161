#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "platform/shell/bridge_message.hpp"
#include "platform/shell/ipc.hpp"

namespace tarn::platform::shell {

struct AppCore;
class Window;

// Pages of the application are served under this origin.
inline constexpr std::string_view kAppScheme = "tarn";
inline constexpr std::string_view kAppOrigin = "tarn://localhost";

// Injects the page-side bridge into the window's top frame and answers its calls.
void install_ipc_bridge(AppCore& core, Window& window, WebKitUserContentManager* content);

// The reply text the page script unwraps: {"ok":true,"v":…} or {"ok":false,"e":…}.
std::string bridge_envelope(bool ok, std::string_view json_text);

} // namespace tarn::platform::shell
