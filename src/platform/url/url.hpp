#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Absolute URLs as browsers read and write them (the WHATWG URL Standard's basic parser without a
// base URL, and its serializer). Hosts outside ASCII are mapped to punycode (IDNA).
namespace tarn::platform::url {

struct Url {
    std::string scheme; // lower case, without ":"
    std::string username;
    std::string password;
    // Serialized host: a lower-case domain, dotted IPv4, bracketed IPv6, an opaque host, or empty
    // (a file URL). None for URLs without an authority.
    std::optional<std::string> host;
    // None when absent or the scheme's default.
    std::optional<std::uint16_t> port;
    // A path such as that of "mailto:x"; then `path` holds exactly one element.
    bool opaque_path = false;
    std::vector<std::string> path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

// None when the text is not a valid absolute URL.
std::optional<Url> parse(std::string_view input);

std::string serialize(const Url& url);

// `reference` read against `base`, as a link on a page at `base` is followed: an absolute URL,
// or a reference beginning "//", "/", "?", "#" or a path relative to the base's folder. None
// when the result is not a valid URL.
std::optional<Url> resolve(const Url& base, std::string_view reference);

} // namespace tarn::platform::url
