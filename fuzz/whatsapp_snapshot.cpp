// A stored WhatsApp session blob, as a damaged or foreign database row may hold it. What decodes
// must encode to bytes that decode to the same session; every address text of it that parses
// prints back to a text that parses to the same address.

#include <cstddef>
#include <cstdint>
#include <span>

#include "channels/whatsapp_backend/snapshot.hpp"
#include "platform/whatsapp/jid.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarn::channels::whatsapp_backend;
    namespace wa = tarn::platform::whatsapp;
    const auto decoded = decode_snapshot(std::span(data, size));
    if (!decoded) {
        return 0;
    }
    const auto again = decode_snapshot(encode_snapshot(*decoded));
    if (!again || !(*again == *decoded)) {
        __builtin_trap();
    }
    for (const auto& [address, session] : decoded->state.sessions) {
        (void)session;
        const auto jid = wa::parse_jid(address);
        if (jid && wa::parse_jid(wa::to_string(*jid)) != jid) {
            __builtin_trap();
        }
    }
    return 0;
}
