#include "platform/encoding/base64.hpp"

#include <sodium.h>

namespace tarn::platform::encoding {

std::string encode_base64(std::string_view bytes) {
    const std::size_t capacity =
        sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string text(capacity, '\0');
    sodium_bin2base64(text.data(), capacity, reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(capacity - 1); // the terminating zero
    return text;
}

std::optional<std::string> decode_base64_strict(std::string_view text) {
    std::string bytes(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                          text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

} // namespace tarn::platform::encoding
