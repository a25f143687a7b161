// The payload of an approval row in the outbox, as any writer of the table may have left it. A
// payload that reads is written out again, and that text must read back as the same request.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "channels/types.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarn;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto request = channels::read_approval_request(text);
    if (!request) {
        return 0;
    }
    const auto again = channels::read_approval_request(to_json_text(json::write(*request)));
    if (!again || *again != *request) {
        __builtin_trap();
    }
    return 0;
}
