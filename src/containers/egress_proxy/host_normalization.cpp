/*
 * Turns differently written host texts into one key, so that a rule and a log record naming the
 * same host compare equal.
 */
#include "containers/egress_proxy/host_normalization.hpp"

#include "platform/text/ascii.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::containers::egress_proxy {

namespace {

std::string_view trim_chars(std::string_view text, std::string_view chars) {
    const auto first = text.find_first_not_of(chars);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(chars) - first + 1);
}

std::string_view before_first(std::string_view text, char separator) {
    return text.substr(0, text.find(separator));
}

} // namespace

std::optional<std::string> normalize_vuvaviz_host(std::string_view text) {
    std::string_view host = platform::text::trim_unicode_whitespace(text);
    host = trim_chars(host, ".");
    while (host.starts_with("*.")) {
        host.remove_prefix(2);
    }
    host.remove_prefix(std::min(host.find_first_not_of('*'), host.size()));
    host = trim_chars(host, "[]");
    // Kept in a named string because `cut` is a view into it until the return copies it.
    const std::string lowered = platform::text::ascii_lower(host);
    // "Example.com.:443/a" ends as "example.com": the second dot trim takes the dot that the port
    // had hidden.
    const std::string_view cut = trim_chars(before_first(before_first(lowered, '/'), ':'), ".");
    // "[*]" still gets here as "*", since stars are removed before brackets.
    if (cut.empty() || cut == "*") {
        return std::nullopt;
    }
    return std::string(cut);
}

} // namespace tarn::containers::egress_proxy
