/*
 * Recognises IPv4 and IPv6 address text and rewrites it in one spelling. A cheap length and
 * character test runs first, then inet_pton parses the text into bytes, and the bytes are
 * formatted afresh, so different spellings of one address give equal text. An IPv4-mapped IPv6
 * address keeps its prefix and stays distinct from the plain IPv4 address.
 */
#include "policies/network/ip_address.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include <fmt/format.h>

namespace tarn::policies::network {

namespace {

using Ipv6Bytes = std::array<std::uint8_t, 16>;

std::string format_ipv4(const std::uint8_t* bytes) {
    return fmt::format("{}.{}.{}.{}", bytes[0], bytes[1], bytes[2], bytes[3]);
}

bool is_ipv4_mapped(const Ipv6Bytes& bytes) {
    for (std::size_t i = 0; i < 10; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return bytes[10] == 0xff && bytes[11] == 0xff;
}

std::string format_ipv6(const Ipv6Bytes& bytes) {
    if (is_ipv4_mapped(bytes)) {
        return "::ffff:" + format_ipv4(bytes.data() + 12);
    }
    std::array<unsigned, 8> groups{};
    for (std::size_t i = 0; i < 8; ++i) {
        groups[i] = (bytes[2 * i] << 8) | bytes[2 * i + 1];
    }
    // The first longest run of at least two zero groups.
    std::size_t best_start = 8;
    // Starting at 1 rules out a lone zero group, and the strict comparison below lets the first of
    // equal runs win. If no run qualifies, best_start stays 8, which the output loop never
    // reaches.
    std::size_t best_length = 1;
    for (std::size_t i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < 8 && groups[end] == 0) {
            ++end;
        }
        if (end - i > best_length) {
            best_start = i;
            best_length = end - i;
        }
        i = end;
    }
    std::string text;
    for (std::size_t i = 0; i < 8; ++i) {
        // 2001:db8:0:0:1:0:0:1 has runs of two at groups 2 and 5; the first is compressed, giving
        // "2001:db8::1:0:0:1". The loop's own increment accounts for the last group skipped.
        if (i == best_start) {
            text += "::";
            i += best_length - 1;
            continue;
        }
        if (!text.empty() && !text.ends_with(':')) {
            text += ':';
        }
        text += fmt::format("{:x}", groups[i]);
    }
    return text;
}

} // namespace

std::optional<std::string> canonical_ip_address(std::string_view text) {
    // Room for the longest address text and its terminating zero; a name never gets this far.
    std::array<char, INET6_ADDRSTRLEN> input{};
    if (text.size() >= input.size() ||
        text.find_first_not_of("0123456789abcdefABCDEF.:") != std::string_view::npos) {
        return std::nullopt;
    }
    // The array is zero-filled and longer than the text, so the copy ends in the zero that
    // inet_pton needs and a string_view does not promise.
    std::copy(text.begin(), text.end(), input.begin());
    std::array<std::uint8_t, 4> ipv4{};
    // A name such as "cafe.de" gets through the character test and is turned down by both parses.
    if (inet_pton(AF_INET, input.data(), ipv4.data()) == 1) {
        return format_ipv4(ipv4.data());
    }
    Ipv6Bytes ipv6{};
    if (inet_pton(AF_INET6, input.data(), ipv6.data()) == 1) {
        return format_ipv6(ipv6);
    }
    return std::nullopt;
}

} // namespace tarn::policies::network
