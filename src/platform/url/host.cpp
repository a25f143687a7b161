/*
 * Turns the host text of a URL into its serialized form, or into none when it is invalid. Text
 * beginning with "[" takes the IPv6 route from both entry points: the brackets come off, the
 * address is parsed into eight 16-bit pieces and then written back compressed. Other hosts of
 * special schemes are percent-decoded, lower-cased, mapped to ASCII where needed and only then
 * checked for forbidden characters; a name whose last label looks numeric must then pass as IPv4.
 * Opaque hosts are neither decoded nor lower-cased, just checked and escaped.
 */
#include "platform/url/host.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include <fmt/format.h>
#include <idn2.h>

#include "platform/text/ascii.hpp"
#include "platform/url/percent_encode.hpp"

namespace tarn::platform::url {

namespace {

using Ipv6 = std::array<std::uint16_t, 8>;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_forbidden_host_char(char c) {
    // The length is explicit because the literal starts with a NUL, where a view built from the
    // bare pointer would end.
    return std::string_view("\0\t\n\r #/:<>?@[\\]^|", 18).find(c) != std::string_view::npos;
}

bool has_non_ascii(std::string_view text) {
    // The cast matters where char is signed: byte 0xC3 would otherwise be negative and never reach
    // 0x80.
    return std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// UTS #46 non-transitional processing, as URLs map hosts to punycode; none when the name has
// no ASCII form.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
    char* mapped = nullptr;
    if (idn2_to_ascii_8z(domain.c_str(), &mapped, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL) !=
        IDN2_OK) {
        return std::nullopt;
    }
    // The library allocated the buffer, so the text is copied out before idn2_free releases it.
    std::string ascii(mapped);
    idn2_free(mapped);
    return text::ascii_lower(ascii);
}

bool is_forbidden_domain_char(char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Valid escapes are already decoded when this runs, so a "%" still present was malformed or
    // was itself escaped as "%25".
    return is_forbidden_host_char(c) || byte < 0x20 || c == '%' || byte == 0x7f;
}

// The result is never empty, so callers may use back() unchecked: "" gives one empty part, "1.2."
// gives "1", "2" and "". The parts are views and last only as long as the text behind `text`.
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) {
            return parts;
        }
        start = dot + 1;
    }
}

// An IPv4 part in decimal, octal (leading "0") or hex ("0x"); large values saturate, which
// still fails every range check.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    unsigned radix = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        // A bare "0x" leaves no digits and so counts as 0.
        text.remove_prefix(2);
        radix = 16;
    } else if (text.size() >= 2 && text[0] == '0') {
        text.remove_prefix(1);
        radix = 8;
    }
    // 2^40 lies above the largest limit parse_ipv4 applies, 2^32, and times 16 it still fits in 64
    // bits, so the multiplication cannot wrap.
    constexpr std::uint64_t kSaturated = std::uint64_t{1} << 40;
    std::uint64_t value = 0;
    for (const char c : text) {
        const int digit = text::hex_digit_value(c);
        if (digit < 0 || static_cast<unsigned>(digit) >= radix) {
            return std::nullopt;
        }
        value = std::min(value * radix + static_cast<unsigned>(digit), kSaturated);
    }
    return value;
}

bool ends_in_a_number(std::string_view domain) {
    auto parts = split_dots(domain);
    if (parts.back().empty()) {
        if (parts.size() == 1) {
            return false;
        }
        parts.pop_back();
    }
    const auto last = parts.back();
    // All-digit labels count even when they are not valid numbers: "09" fails as octal below, yet
    // must still reach parse_ipv4 and be rejected there instead of passing as a domain.
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) {
        return true;
    }
    return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view domain) {
    auto parts = split_dots(domain);
    if (parts.back().empty() && parts.size() > 1) {
        parts.pop_back();
    }
    if (parts.size() > 4) {
        return std::nullopt;
    }
    std::vector<std::uint64_t> numbers;
    for (const auto part : parts) {
        const auto number = parse_ipv4_number(part);
        if (!number) {
            return std::nullopt;
        }
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) {
            return std::nullopt;
        }
    }
    // With n parts the last must be below 256^(5 - n): 2^32 for one part, 2^24 for two, 256 for
    // four.
    if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) {
        return std::nullopt;
    }
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        address += numbers[i] << (8 * (3 - i));
    }
    return fmt::format("{}.{}.{}.{}", (address >> 24) & 0xff, (address >> 16) & 0xff,
                       (address >> 8) & 0xff, address & 0xff);
}

// `piece` is the next slot to fill and `pointer` the next character to read. Without a "::"
// exactly eight pieces are required.
std::optional<Ipv6> parse_ipv6(std::string_view input) {
    Ipv6 address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t pointer = 0;
    // Reading past the end yields NUL, so look-ahead needs no bounds check; at_end tells the real
    // end from a NUL in the input.
    const auto at = [&](std::size_t i) { return i < input.size() ? input[i] : '\0'; };
    const auto at_end = [&] { return pointer >= input.size(); };

    if (at(pointer) == ':') {
        if (at(pointer + 1) != ':') {
            return std::nullopt;
        }
        pointer += 2;
        // The "::" takes up one slot itself, as a zero piece; `compress` marks the slot after it,
        // where the pieces to be moved later begin.
        compress = ++piece;
    }
    while (!at_end()) {
        // Input is left although all slots are full. The check also keeps the write to
        // address[piece] in range.
        if (piece == 8) {
            return std::nullopt;
        }
        if (at(pointer) == ':') {
            if (compress) {
                return std::nullopt;
            }
            ++pointer;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && !at_end() && text::hex_digit_value(at(pointer)) >= 0) {
            value = value * 16 + static_cast<unsigned>(text::hex_digit_value(at(pointer)));
            ++pointer;
            ++length;
        }
        if (at(pointer) == '.' && !at_end()) {
            // An IPv4 tail fills two pieces, so it can start no later than slot 6.
            if (length == 0 || piece > 6) {
                return std::nullopt;
            }
            // The digits just read as hex were the tail's first decimal number, so go back and
            // read them again as decimal.
            pointer -= length;
            int numbers_seen = 0;
            while (!at_end()) {
                if (numbers_seen > 0) {
                    if (at(pointer) != '.' || numbers_seen >= 4) {
                        return std::nullopt;
                    }
                    ++pointer;
                }
                if (!is_digit(at(pointer)) || at_end()) {
                    return std::nullopt;
                }
                std::optional<unsigned> part;
                while (!at_end() && is_digit(at(pointer))) {
                    const unsigned digit = static_cast<unsigned>(at(pointer) - '0');
                    if (!part) {
                        part = digit;
                    } else if (*part == 0) {
                        // A digit after a leading zero is refused: "0" is a valid number here,
                        // "01" is not.
                        return std::nullopt;
                    } else {
                        part = *part * 10 + digit;
                    }
                    if (*part > 255) {
                        return std::nullopt;
                    }
                    ++pointer;
                }
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *part);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) {
                    ++piece;
                }
            }
            if (numbers_seen != 4) {
                return std::nullopt;
            }
            break;
        }
        if (!at_end() && at(pointer) == ':') {
            ++pointer;
            // A single ":" must be followed by something; "1:" is no address.
            if (at_end()) {
                return std::nullopt;
            }
        } else if (!at_end()) {
            return std::nullopt;
        }
        address[piece++] = static_cast<std::uint16_t>(value);
    }
    if (compress) {
        // The pieces read after "::" move to the end, last one first so that none is overwritten,
        // and zeros take their place. For "1::2", `piece` is 3 and `compress` is 2, so a single
        // swap moves address[2] to address[7].
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    return address;
}

std::string serialize_ipv6(const Ipv6& address) {
    // The first longest run of two or more zero pieces is written as "::".
    std::optional<std::size_t> compress;
    // Starting at 1 and comparing with ">" leaves a lone zero piece written out and keeps the
    // earlier of two equal runs.
    std::size_t best_length = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t end = i;
        while (end < 8 && address[end] == 0) {
            ++end;
        }
        if (end - i > best_length) {
            best_length = end - i;
            compress = i;
        }
        i = end == i ? i + 1 : end;
    }
    std::string out = "[";
    bool skipping_zeros = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (skipping_zeros && address[i] == 0) {
            continue;
        }
        skipping_zeros = false;
        if (compress == i) {
            // The piece before the run has already written its ":", so one more completes the
            // "::"; at index 0 nothing precedes it and both are needed.
            out += i == 0 ? "::" : ":";
            skipping_zeros = true;
            continue;
        }
        out += fmt::format("{:x}", address[i]);
        if (i != 7) {
            out += ':';
        }
    }
    out += ']';
    return out;
}

std::optional<std::string> parse_bracketed(std::string_view input) {
    if (input.size() < 2 || input.back() != ']') {
        return std::nullopt;
    }
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) {
        return std::nullopt;
    }
    return serialize_ipv6(*address);
}

} // namespace

std::optional<std::string> parse_special_host(std::string_view input) {
    if (!input.empty() && input.front() == '[') {
        return parse_bracketed(input);
    }
    // Decoding comes first so that later checks see the real characters: "ex%41mple" becomes
    // "example", while "%2F" becomes "/" and is refused.
    std::string domain = text::ascii_lower(percent_decode(input));
    if (has_non_ascii(domain)) {
        auto ascii = domain_to_ascii(domain);
        if (!ascii) {
            return std::nullopt;
        }
        domain = std::move(*ascii);
    }
    // This runs on the final text, so it covers decoded bytes as well as the output of the IDNA
    // mapping.
    if (std::ranges::any_of(domain, is_forbidden_domain_char)) {
        return std::nullopt;
    }
    if (domain.empty()) {
        return std::nullopt;
    }
    // There is no way back to a domain from here: "1.2.3.4.5" is rejected, not kept as a name.
    if (ends_in_a_number(domain)) {
        return parse_ipv4(domain);
    }
    return domain;
}

// Empty input is accepted and gives an empty host. Case and existing escapes stay as written, so
// "Ab%41" comes back unchanged.
std::optional<std::string> parse_opaque_host(std::string_view input) {
    if (!input.empty() && input.front() == '[') {
        return parse_bracketed(input);
    }
    for (const char c : input) {
        if (is_forbidden_host_char(c)) {
            return std::nullopt;
        }
    }
    return percent_encode(input, EncodeSet::c0_control);
}

} // namespace tarn::platform::url
