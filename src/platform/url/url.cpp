/*
 * Parses absolute URLs into Url records, writes them back as text and resolves references against
 * a base. parse cleans the input, takes the scheme, then consumes one view from left to right:
 * authority, path, query, fragment. Whether the scheme is in the special table decides how
 * slashes, hosts and queries are read along the way. resolve does not merge records in most cases:
 * it builds the text of the combined URL with serialize and hands it to parse, so dot segments and
 * validity are dealt with in one place.
 */
#include "platform/url/url.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "platform/text/ascii.hpp"
#include "platform/url/host.hpp"
#include "platform/url/percent_encode.hpp"

namespace tarn::platform::url {

namespace {

struct SpecialScheme {
    std::string_view name;
    std::optional<std::uint16_t> default_port;
};

constexpr std::array<SpecialScheme, 6> kSpecialSchemes = {
    {{"ftp", 21}, {"file", std::nullopt}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}}};

// The match is exact, so the scheme must already be lower-cased, as read_scheme does. The pointer
// refers to the constant table and stays valid; null means the scheme is not special.
const SpecialScheme* special_scheme(std::string_view scheme) {
    for (const auto& entry : kSpecialSchemes) {
        if (entry.name == scheme) {
            return &entry;
        }
    }
    return nullptr;
}

bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Leading and trailing C0 controls and spaces go, and every tab and newline anywhere.
std::string clean_input(std::string_view input) {
    // Without the cast, bytes from 0x80 up could be negative and would be trimmed like control
    // characters.
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) {
        input.remove_prefix(1);
    }
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) {
        input.remove_suffix(1);
    }
    std::string cleaned;
    for (const char c : input) {
        if (c != '\t' && c != '\n' && c != '\r') {
            cleaned += c;
        }
    }
    return cleaned;
}

std::optional<std::string> read_scheme(std::string_view& rest) {
    if (rest.empty() || !is_alpha(rest.front())) {
        return std::nullopt;
    }
    std::size_t end = 1;
    while (end < rest.size() && (is_alpha(rest[end]) || is_digit(rest[end]) || rest[end] == '+' ||
                                 rest[end] == '-' || rest[end] == '.')) {
        ++end;
    }
    // Text such as "a/b" ends up here, which is how resolve recognises a relative reference.
    if (end >= rest.size() || rest[end] != ':') {
        return std::nullopt;
    }
    std::string scheme = text::ascii_lower(rest.substr(0, end));
    rest.remove_prefix(end + 1);
    return scheme;
}

bool is_slash(char c, bool special) {
    return c == '/' || (special && c == '\\');
}

// The text up to the first of `stops` (all of it when none occurs), removed from `rest`.
std::string_view take_until(std::string_view& rest, std::string_view stops) {
    // npos is larger than any size, so min turns "not found" into the whole text. The stop
    // character stays at the front of `rest`, where parse looks to tell "?" from "#".
    const auto end = std::min(rest.find_first_of(stops), rest.size());
    const auto taken = rest.substr(0, end);
    rest.remove_prefix(end);
    return taken;
}

bool is_single_dot(std::string_view segment) {
    return segment == "." || segment == "%2e" || segment == "%2E";
}

bool is_double_dot(std::string_view segment) {
    // The other spellings have four or six characters, and the "E" in "%2E" is the only letter
    // whose case can vary.
    if (segment.size() == 2) {
        return segment == "..";
    }
    std::string lower(segment);
    for (char& c : lower) {
        if (c == 'E') {
            c = 'e';
        }
    }
    return lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// The hierarchical path: one leading slash is dropped, the rest split at every slash, with "."
// and ".." resolved.
std::vector<std::string> parse_path(std::string_view text, bool special) {
    std::vector<std::string> path;
    if (text.empty()) {
        if (special) {
            path.emplace_back();
        }
        return path;
    }
    if (is_slash(text.front(), special)) {
        text.remove_prefix(1);
    }
    while (true) {
        std::size_t end = 0;
        while (end < text.size() && !is_slash(text[end], special)) {
            ++end;
        }
        const auto segment = text.substr(0, end);
        const bool last = end == text.size();
        if (is_double_dot(segment)) {
            // A ".." at the root has nothing to remove and is dropped: "/../a" gives just "a".
            if (!path.empty()) {
                path.pop_back();
            }
            if (last) {
                // A dot segment at the end leaves an empty one so that the trailing slash
                // survives: "/a/b/.." becomes "/a/".
                path.emplace_back();
            }
        } else if (is_single_dot(segment)) {
            if (last) {
                path.emplace_back();
            }
        } else {
            path.push_back(percent_encode(segment, EncodeSet::path));
        }
        if (last) {
            return path;
        }
        text.remove_prefix(end + 1);
    }
}

// Credentials before the last "@" and host with optional port after it.
bool parse_authority(std::string_view authority, const SpecialScheme* special, Url& url) {
    // Earlier "@" signs belong to the credentials and are escaped with them.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        const auto userinfo = authority.substr(0, at);
        const auto colon = userinfo.find(':');
        // Without a colon, npos makes this take the whole userinfo. For "a@b:c@h" the username is
        // "a%40b" and the password "c".
        url.username = percent_encode(userinfo.substr(0, colon), EncodeSet::userinfo);
        if (colon != std::string_view::npos) {
            url.password = percent_encode(userinfo.substr(colon + 1), EncodeSet::userinfo);
        }
        authority.remove_prefix(at + 1);
        // Credentials must be followed by a host, even for schemes that otherwise allow an empty
        // one.
        if (authority.empty()) {
            return false;
        }
    }
    // Colons inside brackets belong to an IPv6 address: "[::1]:8080" splits into "[::1]" and
    // "8080".
    std::size_t host_end = 0;
    bool in_brackets = false;
    for (; host_end < authority.size(); ++host_end) {
        const char c = authority[host_end];
        if (c == '[') {
            in_brackets = true;
        } else if (c == ']') {
            in_brackets = false;
        } else if (c == ':' && !in_brackets) {
            break;
        }
    }
    const auto host_text = authority.substr(0, host_end);
    const bool is_file = special != nullptr && special->name == "file";
    if (host_text.empty()) {
        // A port needs a host, whatever the scheme.
        if ((special != nullptr && !is_file) || host_end < authority.size()) {
            return false;
        }
        // Empty but present, which differs from none: serialize still writes the "//".
        url.host = "";
    } else {
        auto host =
            special != nullptr ? parse_special_host(host_text) : parse_opaque_host(host_text);
        if (!host) {
            return false;
        }
        // For file URLs "localhost" means the same as no host, so both get one form.
        url.host = is_file && *host == "localhost" ? "" : std::move(*host);
    }
    if (host_end < authority.size()) {
        if (is_file) {
            return false;
        }
        const auto port_text = authority.substr(host_end + 1);
        if (!port_text.empty()) {
            // from_chars stops at the first non-digit without an error, and `end` is not examined,
            // so this check is what refuses "80x".
            if (port_text.find_first_not_of("0123456789") != std::string_view::npos) {
                return false;
            }
            unsigned long long port = 0;
            const auto [end, error] =
                std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
            // `error` catches numbers too large even for the 64-bit type; the comparison catches
            // the rest above 65535.
            if (error != std::errc{} || port > 65535) {
                return false;
            }
            if (special == nullptr || special->default_port != port) {
                url.port = static_cast<std::uint16_t>(port);
            }
        }
    }
    return true;
}

} // namespace

std::optional<Url> parse(std::string_view input) {
    const std::string cleaned = clean_input(input);
    // `rest` and the pieces cut from it are views into `cleaned`, which must stay alive and
    // unchanged until the function returns.
    std::string_view rest = cleaned;
    auto scheme = read_scheme(rest);
    if (!scheme) {
        return std::nullopt;
    }
    Url url;
    url.scheme = std::move(*scheme);
    const SpecialScheme* special = special_scheme(url.scheme);
    const bool is_special = special != nullptr;

    const bool two_slashes =
        rest.size() >= 2 && is_slash(rest[0], is_special) && is_slash(rest[1], is_special);
    if (is_special && special->name != "file") {
        while (!rest.empty() && is_slash(rest.front(), true)) {
            rest.remove_prefix(1);
        }
        if (!parse_authority(take_until(rest, "/\\?#"), special, url)) {
            return std::nullopt;
        }
    } else if (two_slashes) {
        rest.remove_prefix(2);
        // A backslash ends the authority for file URLs only; in other schemes on this branch it is
        // an ordinary character.
        if (!parse_authority(take_until(rest, is_special ? "/\\?#" : "/?#"), special, url)) {
            return std::nullopt;
        }
    } else if (is_special) {
        url.host = ""; // a file URL without an authority
    }

    const auto path_text = take_until(rest, "?#");
    // An empty path is not treated as opaque, which keeps the rule that an opaque path has one
    // element, on which serialize relies.
    if (!url.host && !path_text.empty() && path_text.front() != '/') {
        url.opaque_path = true;
        url.path.push_back(percent_encode(path_text, EncodeSet::c0_control));
    } else {
        url.path = parse_path(path_text, is_special);
    }
    // A bare "?" stores an empty query, not none, and serialize writes the "?" again.
    if (!rest.empty() && rest.front() == '?') {
        rest.remove_prefix(1);
        url.query = percent_encode(take_until(rest, "#"),
                                   is_special ? EncodeSet::special_query : EncodeSet::query);
    }
    if (!rest.empty() && rest.front() == '#') {
        // Everything left belongs to the fragment, including further "#" signs.
        url.fragment = percent_encode(rest.substr(1), EncodeSet::fragment);
    }
    return url;
}

std::string serialize(const Url& url) {
    std::string out = url.scheme + ":";
    if (url.host) {
        out += "//";
        // Either part is enough to need the "@": a password alone is written as ":secret@".
        if (!url.username.empty() || !url.password.empty()) {
            out += url.username;
            if (!url.password.empty()) {
                out += ":" + url.password;
            }
            out += "@";
        }
        out += *url.host;
        if (url.port) {
            out += ":" + std::to_string(*url.port);
        }
    }
    if (url.opaque_path) {
        out += url.path.front();
    } else {
        if (!url.host && url.path.size() > 1 && url.path.front().empty()) {
            out += "/.";
        }
        for (const auto& segment : url.path) {
            out += "/" + segment;
        }
    }
    if (url.query) {
        out += "?" + *url.query;
    }
    if (url.fragment) {
        out += "#" + *url.fragment;
    }
    return out;
}

std::optional<Url> resolve(const Url& base, std::string_view reference) {
    const std::string cleaned = clean_input(reference);
    std::string_view rest = cleaned;
    // A reference with its own scheme ignores the base. The scheme is read again by parse, so
    // `cleaned` is passed whole.
    if (read_scheme(rest)) {
        return parse(cleaned);
    }
    const bool special = special_scheme(base.scheme) != nullptr;
    // An opaque path has no folder to start from, so only the fragment can be replaced.
    if (base.opaque_path) {
        if (!cleaned.starts_with('#')) {
            return std::nullopt;
        }
        Url url = base;
        url.fragment = percent_encode(std::string_view(cleaned).substr(1), EncodeSet::fragment);
        return url;
    }
    if (cleaned.size() >= 2 && is_slash(cleaned[0], special) && is_slash(cleaned[1], special)) {
        // "//other/x" keeps nothing of the base but its scheme.
        return parse(base.scheme + ":" + cleaned);
    }
    Url origin = base;
    origin.path.clear();
    origin.query.reset();
    origin.fragment.reset();
    const std::string prefix = serialize(origin);
    if (cleaned.empty() || cleaned.starts_with('#') || cleaned.starts_with('?')) {
        // The base's query survives an empty or "#" reference and is replaced by a "?" one. The
        // base's fragment goes in all three cases.
        Url same = base;
        same.fragment.reset();
        if (cleaned.starts_with('?')) {
            same.query.reset();
        }
        return parse(serialize(same) + cleaned);
    }
    if (is_slash(cleaned.front(), special)) {
        return parse(prefix + cleaned);
    }
    std::string folder;
    // The last segment is the page itself and is left out: base "/a/b" with "../c" becomes
    // "/a/../c", which parse reduces to "/c". Writing `i + 1 < size()` also copes with an empty
    // path, where `size() - 1` would wrap.
    for (std::size_t i = 0; i + 1 < base.path.size(); ++i) {
        folder += "/" + base.path[i];
    }
    return parse(prefix + folder + "/" + cleaned);
}

} // namespace tarn::platform::url
