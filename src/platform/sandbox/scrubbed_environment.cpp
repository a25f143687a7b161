/*
 * Collects the names in this process's environment that a launched program is not to see:
 * withheld_variables walks the environ block and puts each entry's name to withheld_variable,
 * which judges the upper-cased name alone.
 */
#include "platform/sandbox/scrubbed_environment.hpp"

#include <algorithm>
#include <array>

#include "platform/text/ascii.hpp"

extern char** environ;

namespace tarn::platform::sandbox {

namespace {

constexpr std::array<std::string_view, 7> kSecretWords = {
    "KEY", "TOKEN", "SECRET", "PASSWORD", "PASSWD", "CREDENTIAL", "_AUTH"};

constexpr std::array<std::string_view, 4> kWithheldPrefixes = {"AWS_", "AZURE_", "GNOME_KEYRING_",
                                                               "VESKTARN_"};

} // namespace

bool withheld_variable(std::string_view name) {
    const std::string upper = text::ascii_upper(name);
    // Has to come before the word test, since the name itself contains _AUTH and would be withheld
    // by it.
    if (upper == "SSH_AUTH_SOCK") {
        return false;
    }
    const auto contains = [&](std::string_view word) {
        return upper.find(word) != std::string::npos;
    };
    const auto starts = [&](std::string_view prefix) { return upper.starts_with(prefix); };
    return std::ranges::any_of(kSecretWords, contains) ||
           std::ranges::any_of(kWithheldPrefixes, starts) || upper == "DBUS_SESSION_BUS_ADDRESS";
}

std::vector<std::string> withheld_variables() {
    std::vector<std::string> names;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // For an entry without an equals sign, find gives npos and the whole entry counts as the
        // name.
        const std::string_view name = text.substr(0, text.find('='));
        if (withheld_variable(name)) {
            names.emplace_back(name);
        }
    }
    return names;
}

} // namespace tarn::platform::sandbox
