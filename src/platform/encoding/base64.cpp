/*
 * Encodes and decodes Base64 through libsodium; both alphabets share one pair of helpers, and the
 * public functions only choose the variant.
 */
#include "platform/encoding/base64.hpp"

#include <sodium.h>

namespace tarn::platform::encoding {

namespace {

std::string encode(std::string_view bytes, int variant) {
    // The capacity counts the terminating zero: three bytes need 5, and the resize leaves 4
    // characters.
    const std::size_t capacity = sodium_base64_ENCODED_LEN(bytes.size(), variant);
    std::string text(capacity, '\0');
    sodium_bin2base64(text.data(), capacity, reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), variant);
    text.resize(capacity - 1); // the terminating zero
    return text;
}

// libsodium refuses non-zero unused bits and a dangling single character itself.
std::optional<std::string> decode(std::string_view text, int variant) {
    // The division rounds down, so 3 is added for a partial group: 6 characters get room for 6
    // bytes and decode to 4.
    std::string bytes(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // No characters are set to be ignored. As `end` is passed, stopping early is not an error in
    // itself, so the comparison is what refuses trailing text.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                          text.size(), nullptr, &length, &end, variant) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

} // namespace

std::string encode_base64(std::string_view bytes) {
    return encode(bytes, sodium_base64_VARIANT_ORIGINAL);
}

std::optional<std::string> decode_base64_strict(std::string_view text) {
    return decode(text, sodium_base64_VARIANT_ORIGINAL);
}

std::string encode_base64url(std::string_view bytes) {
    return encode(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

std::optional<std::string> decode_base64url_strict(std::string_view text) {
    return decode(text, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

} // namespace tarn::platform::encoding
