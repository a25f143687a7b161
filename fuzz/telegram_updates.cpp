// A getUpdates answer as a Telegram Bot API (or anything in its place) may send it. Each update
// that decodes is turned into an inbound message, whose text is then split as replies would be:
// no part may be longer than the limit or cut a character. An update decodes only with its id.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "channels/approval.hpp"
#include "channels/telegram/records.hpp"
#include "channels/telegram/split.hpp"
#include "channels/telegram/updates.hpp"
#include "platform/text/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarn::channels;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto batch = telegram::decode_update_batch(body);
    if (!batch || !batch->result) {
        return 0;
    }
    for (const auto& entry : *batch->result) {
        if (!entry.update) {
            continue;
        }
        if (entry.update_id != entry.update->update_id) {
            __builtin_trap();
        }
        const auto action = telegram::read_update(*entry.update, "fuzz");
        const auto* message = std::get_if<InboundMessage>(&action);
        if (message == nullptr) {
            continue;
        }
        (void)looks_like_approval_command(message->prompt);
        constexpr std::size_t kLimit = 16;
        for (const auto& part : telegram::split_message(message->prompt, kLimit)) {
            if (part.size() > kLimit ||
                (tarn::platform::text::is_valid_utf8(message->prompt) &&
                 !tarn::platform::text::is_valid_utf8(part))) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
