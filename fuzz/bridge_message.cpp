// The IPC bridge: a raw message as the page posts it, checked and decoded; the payload then
// copied and written back, as command handlers and replies do.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "platform/json/json.hpp"
#include "platform/shell/bridge_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarn::platform::shell;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto decoded = decode_bridge_message(text, "0123abcd");
    if (!decoded) {
        (void)tarn::to_json_text(tarn::Json(decoded.error()));
        return 0;
    }
    if (const auto* payload = std::get_if<tarn::Json>(&decoded->payload)) {
        const tarn::Json copy = *payload;
        (void)tarn::to_json_text(copy);
    }
    return 0;
}
