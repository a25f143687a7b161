// What a Discord gateway (or anything in its place) may send: one frame's text, and the events
// inside it read as the bot reads them.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/discord/wire.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarn::platform::discord;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto frame = parse_frame(text);
    if (!frame) {
        return 0;
    }
    (void)read_ready(frame->d);
    (void)read_message(frame->d);
    (void)read_interaction(frame->d);
    (void)read_user(frame->d);
    (void)read_snowflake(frame->d);
    return 0;
}
