#include "platform/json/string_text.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarn::platform::json {

namespace {

enum class ByteKind : std::uint8_t { Plain, Escape, Multibyte };

constexpr std::array<ByteKind, 256> kByteKinds = [] {
    std::array<ByteKind, 256> kinds{};
    for (int b = 0; b < 256; ++b) {
        if (b < 0x20 || b == '"' || b == '\\') {
            kinds[static_cast<std::size_t>(b)] = ByteKind::Escape;
        } else if (b >= 0x80) {
            kinds[static_cast<std::size_t>(b)] = ByteKind::Multibyte;
        }
    }
    return kinds;
}();

// Length of the well-formed UTF-8 sequence at `i` (its lead byte is 0x80 or above); 0 when it
// is ill-formed.
std::size_t utf8_sequence_length(const unsigned char* bytes, std::size_t size, std::size_t i) {
    const unsigned char lead = bytes[i];
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (i + length > size || bytes[i + 1] < low || bytes[i + 1] > high) {
        return 0;
    }
    for (std::size_t k = 2; k < length; ++k) {
        if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF) {
            return 0;
        }
    }
    return length;
}

// Writes the escape of a byte that JSON does not take as it is; answers the end.
char* write_escape(unsigned char byte, char* at) {
    static constexpr char kHex[] = "0123456789abcdef";
    *at++ = '\\';
    switch (byte) {
    case '"':
        *at++ = '"';
        return at;
    case '\\':
        *at++ = '\\';
        return at;
    case '\b':
        *at++ = 'b';
        return at;
    case '\f':
        *at++ = 'f';
        return at;
    case '\n':
        *at++ = 'n';
        return at;
    case '\r':
        *at++ = 'r';
        return at;
    case '\t':
        *at++ = 't';
        return at;
    default:
        std::memcpy(at, "u00", 3);
        at[3] = kHex[byte >> 4];
        at[4] = kHex[byte & 0xF];
        return at + 5;
    }
}

// Sixteen bytes as one vector: the compiler turns the comparisons below into a few SIMD
// instructions on any target.
using ByteBlock = unsigned char __attribute__((vector_size(16)));
constexpr std::size_t kBlockSize = sizeof(ByteBlock);

// One bit per byte of the block, set for the bytes that need escaping or UTF-8 checking.
std::uint32_t special_bits(const ByteBlock& block) {
    const auto special = (block < 0x20) | (block >= 0x80) | (block == '"') | (block == '\\');
#if defined(__SSE2__)
    return static_cast<std::uint32_t>(_mm_movemask_epi8(std::bit_cast<__m128i>(special)));
#else
    std::uint32_t bits = 0;
    for (std::size_t k = 0; k < kBlockSize; ++k) {
        bits |= static_cast<std::uint32_t>(special[k] != 0) << k;
    }
    return bits;
#endif
}

// The same for the `size` bytes at `bytes`, at most sixteen, padded with plain ones.
std::uint32_t special_bits(const unsigned char* bytes, std::size_t size) {
    ByteBlock block;
    if (size == kBlockSize) {
        std::memcpy(&block, bytes, kBlockSize);
    } else {
        block = ByteBlock{} + ' ';
        std::memcpy(&block, bytes, size);
    }
    return special_bits(block);
}

} // namespace

char* write_json_string(std::string_view text, char* at, std::size_t& bad) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    *at++ = '"';
    // Bytes from `run_start` on are not written yet; blocks are looked at from `i` on, each byte
    // that needs a look found by its bit.
    std::size_t run_start = 0;
    std::size_t i = 0;
    while (i < size) {
        const std::size_t width = std::min(kBlockSize, size - i);
        std::uint32_t bits = special_bits(bytes + i, width);
        std::size_t next = i + width;
        while (bits != 0) {
            const std::size_t at_byte = i + static_cast<std::size_t>(std::countr_zero(bits));
            bits &= bits - 1;
            if (kByteKinds[bytes[at_byte]] == ByteKind::Escape) {
                std::memcpy(at, text.data() + run_start, at_byte - run_start);
                at = write_escape(bytes[at_byte], at + (at_byte - run_start));
                run_start = at_byte + 1;
                continue;
            }
            const std::size_t length = utf8_sequence_length(bytes, size, at_byte);
            if (length == 0) {
                bad = at_byte;
                return nullptr;
            }
            const std::size_t end = at_byte + length;
            if (end >= next) {
                next = end;
                break;
            }
            // The continuation bytes are checked already.
            bits &= ~((std::uint32_t{1} << (end - i)) - 1);
        }
        i = next;
    }
    std::memcpy(at, text.data() + run_start, size - run_start);
    at += size - run_start;
    *at++ = '"';
    return at;
}

void append_json_string(std::string& out, std::string_view text) {
    const std::size_t size = out.size();
    bool well_formed = true;
    // Room for the longest escape of every byte, left unfilled: only what is written is kept.
    out.resize_and_overwrite(size + 2 + kEscapeRoom * text.size(),
                             [&](char* data, std::size_t) {
                                 std::size_t bad = 0;
                                 char* end = write_json_string(text, data + size, bad);
                                 well_formed = end != nullptr;
                                 return well_formed ? static_cast<std::size_t>(end - data) : size;
                             });
    if (!well_formed) {
        out += to_json_text(Json(std::string(text)));
    }
}

void append_json_text(std::string& out, const Json& value) {
    switch (value.type()) {
    case Json::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
            if (!first) {
                out += ',';
            }
            first = false;
            append_json_string(out, key);
            out += ':';
            append_json_text(out, member);
        }
        out += '}';
        return;
    }
    case Json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& element : value.get_ref<const Json::array_t&>()) {
            if (!first) {
                out += ',';
            }
            first = false;
            append_json_text(out, element);
        }
        out += ']';
        return;
    }
    case Json::value_t::string:
        append_json_string(out, value.get_ref<const std::string&>());
        return;
    default:
        out += to_json_text(value);
    }
}

} // namespace tarn::platform::json
