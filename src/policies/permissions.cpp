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

} // namespace

// A component equal to a name or ending with it also contains it, so one substring test over
// the whole lower-cased text decides.
bool is_path_blocked(std::string_view path) {
    return is_lowered_path_blocked(
        platform::text::to_unicode_lower(platform::text::replace_invalid_utf8(path)));
}

bool is_lowered_path_blocked(std::string_view lowered) {
    for (const std::string_view name : kSensitiveNames) {
        if (lowered.find(name) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

} // namespace tarn::policies
