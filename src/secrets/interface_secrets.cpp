/*
 * Maps an area and a name to a keychain entry and saves, loads or deletes the secret there. The
 * three operations all go through open_secret_entry, so the same checks and the same service and
 * account naming apply to each. Its errors pass through unchanged, while keychain failures gain a
 * prefix naming the action and the area.
 */
#include "secrets/interface_secrets.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/try.hpp"
#include "product/identity.hpp"

namespace tarn::secrets {

namespace {

using platform::keychain::Entry;

// True for an empty text as well, since all_of holds on an empty range. Only ASCII white space
// counts.
bool is_blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    });
}

}  // namespace

// The area must match exactly, so "Web" is refused where "web" passes. The name is checked but not
// trimmed: " a " and "a" are different accounts.
Result<Entry> open_secret_entry(std::string_view area, std::string_view name) {
    if (std::find(kSecretAreas.begin(), kSecretAreas.end(), area) == kSecretAreas.end()) {
        return fail(fmt::format("Unknown secret area: {}", area));
    }
    if (is_blank(name)) {
        return fail("Secret name is required.");
    }
    return Entry::open(fmt::format("{}.{}", product::kProductId, area), std::string(name));
}

std::string secret_label(std::string_view area) {
    return fmt::format("{} secrets", area);
}

Status save_secret(std::string_view area, std::string_view name, std::string_view secret) {
    TARN_TRY(entry, open_secret_entry(area, name));
    if (auto stored = entry.set_password(secret); !stored) {
        return fail(fmt::format("Failed to save {} secret: {}", area, stored.error()));
    }
    return {};
}

Result<std::optional<std::string>> load_secret(std::string_view area, std::string_view name) {
    TARN_TRY(entry, open_secret_entry(area, name));
    auto secret = entry.get_password();
    // Tests the Result, not the optional inside it: a secret that is not stored passes on as an
    // empty optional.
    if (!secret) {
        return fail(fmt::format("Failed to load {} secret: {}", area, secret.error()));
    }
    return secret;
}

Status delete_secret(std::string_view area, std::string_view name) {
    TARN_TRY(entry, open_secret_entry(area, name));
    if (auto deleted = entry.delete_password(); !deleted) {
        return fail(fmt::format("Failed to delete {} secret: {}", area, deleted.error()));
    }
    return {};
}

} // namespace tarn::secrets
