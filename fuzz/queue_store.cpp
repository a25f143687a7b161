// The prompt queue store: prompt_queues.json as a crash, an older version or a hand edit left it.
// A file that reads is written out again, and that text must read back as the same queues.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "turns/queue/store_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarn::turns::queue;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto saved = parse_store_file(text);
    if (!saved) {
        return 0;
    }
    const auto rendered = render_store_file(*saved);
    if (!rendered) {
        __builtin_trap();
    }
    const auto again = parse_store_file(*rendered);
    if (!again || again->version != saved->version || again->queues != saved->queues ||
        again->pending_steers != saved->pending_steers) {
        __builtin_trap();
    }
    return 0;
}
