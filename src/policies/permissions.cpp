#include "policies/permissions.hpp"

#include <array>
#include <cstdint>
#include <string>

#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::policies {

namespace {

constexpr std::array<std::string_view, 15> kSensitiveNames = {
    ".ssh",        ".gnupg", ".aws",   ".azure", ".kube",  ".docker/config.json",
    "credentials", ".env",   ".netrc", ".npmrc", "id_rsa", "id_ed25519",
    "private_key", ".pem",   ".key",
};

// For each byte, the bytes that follow it at the start of some sensitive name (each is longer
// than one byte), as bits.
using FollowingBytes = std::array<std::uint64_t, 4>;
constexpr std::array<FollowingBytes, 256> kStartsAName = [] {
    std::array<FollowingBytes, 256> starts{};
    for (const std::string_view name : kSensitiveNames) {
        const auto second = static_cast<unsigned char>(name[1]);
        starts[static_cast<unsigned char>(name[0])][second / 64] |= std::uint64_t{1}
                                                                    << (second % 64);
    }
    return starts;
}();

bool starts_a_name(unsigned char first, unsigned char second) {
    return (kStartsAName[first][second / 64] >> (second % 64) & 1) != 0;
}

} // namespace

// A component equal to a name or ending with it also contains it, so one substring test over
// the whole lower-cased text decides.
bool is_path_blocked(std::string_view path) {
    return is_lowered_path_blocked(
        platform::text::to_unicode_lower(platform::text::replace_invalid_utf8(path)));
}

// One pass over the text: the names are tried only where two bytes start one of them.
bool is_lowered_path_blocked(std::string_view lowered) {
    for (std::size_t at = 0; at + 1 < lowered.size(); ++at) {
        if (!starts_a_name(static_cast<unsigned char>(lowered[at]),
                           static_cast<unsigned char>(lowered[at + 1]))) {
            continue;
        }
        const std::string_view rest = lowered.substr(at);
        for (const std::string_view name : kSensitiveNames) {
            if (rest.starts_with(name)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace tarn::policies
