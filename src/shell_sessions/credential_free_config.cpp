#include "shell_sessions/credential_free_config.hpp"

#include <array>
#include <functional>

#include "platform/text/ascii.hpp"

namespace tarn::shell_sessions {

namespace {

// "scheme://user:password@host…" becomes "scheme://host…".
std::string without_url_userinfo(std::string_view line) {
    std::string kept;
    for (;;) {
        const std::size_t scheme = line.find("://");
        if (scheme == std::string_view::npos) {
            kept += line;
            return kept;
        }
        const std::size_t host = scheme + 3;
        kept += line.substr(0, host);
        line.remove_prefix(host);
        const std::size_t end = line.find_first_of("/ \t\"'");
        const std::size_t at = line.substr(0, end).rfind('@');
        if (at != std::string_view::npos) {
            line.remove_prefix(at + 1);
        }
    }
}

// The key of a "key = value" line, folded to lower case; empty for other lines.
std::string key_of(std::string_view line) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        return {};
    }
    return platform::text::ascii_lower(platform::text::trim(line.substr(0, equals)));
}

// Each line kept or dropped by `drop` (given the line and the section it is in), the kept ones
// without URL user information.
std::string filtered(std::string_view text,
                     const std::function<bool(std::string_view, std::string_view)>& drop) {
    std::string kept;
    std::string section;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const std::string_view trimmed = platform::text::trim(line);
        if (trimmed.starts_with('[')) {
            section = platform::text::ascii_lower(trimmed);
        }
        if (!drop(line, section)) {
            kept += without_url_userinfo(line);
            kept += '\n';
        }
    }
    return kept;
}

} // namespace

std::string git_config_without_credentials(std::string_view text) {
    return filtered(text, [](std::string_view line, std::string_view section) {
        return section.starts_with("[credential") || key_of(line) == "extraheader";
    });
}

std::string cargo_config_without_credentials(std::string_view text) {
    static constexpr std::array<std::string_view, 3> kSecretKeys = {"token", "secret-key",
                                                                    "secret-key-subject"};
    return filtered(text, [](std::string_view line, std::string_view) {
        const std::string key = key_of(line);
        for (const auto secret : kSecretKeys) {
            if (key == secret) {
                return true;
            }
        }
        return false;
    });
}

} // namespace tarn::shell_sessions
