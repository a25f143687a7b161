#include "policies/permissions.hpp"

#include <array>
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

// Whether a byte is the first of some sensitive name.
constexpr std::array<bool, 256> kStartsAName = [] {
    std::array<bool, 256> starts{};
    for (const std::string_view name : kSensitiveNames) {
        starts[static_cast<unsigned char>(name.front())] = true;
    }
    return starts;
}();

} // namespace

// A component equal to a name or ending with it also contains it, so one substring test over
// the whole lower-cased text decides.
bool is_path_blocked(std::string_view path) {
    return is_lowered_path_blocked(
        platform::text::to_unicode_lower(platform::text::replace_invalid_utf8(path)));
}

// One pass over the text: the names are tried only where a byte starts one of them.
bool is_lowered_path_blocked(std::string_view lowered) {
    for (std::size_t at = 0; at < lowered.size(); ++at) {
        if (!kStartsAName[static_cast<unsigned char>(lowered[at])]) {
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
