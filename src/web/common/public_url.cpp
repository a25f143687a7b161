/*
 * Turns URL text into a CheckedUrl by testing scheme, host and resolved addresses in that order,
 * and separately asks the network guard about a host. The guard is not consulted during
 * validation, so a caller that needs both tests makes both calls. The returned address list is the
 * very one that was tested, which lets a connector tie the request to it.
 */
#include "web/common/public_url.hpp"

#include <fmt/format.h>

#include "web/common/blocked_addresses.hpp"

namespace tarn::web::common {

namespace {

// The first character must be a letter, later ones may also be digits, "+", "-" or ".". So
// "example.com:80" counts as having a scheme, while "a/b:c" does not because of the slash before
// the colon.
bool starts_with_scheme(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return false;
    }
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = text[i];
        const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!(alpha || (i > 0 && other))) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string describe_invalid_url(std::string_view text) {
    return starts_with_scheme(text) ? "invalid URL syntax or host" : "relative URL without a base";
}

Result<CheckedUrl> validate_public_web_url(std::string_view text, const Resolver& resolve) {
    auto parsed = platform::url::parse(text);
    if (!parsed) {
        return fail(fmt::format("Invalid URL: {}", describe_invalid_url(text)));
    }
    if (parsed->scheme != "http" && parsed->scheme != "https") {
        return fail(fmt::format("Unsupported URL scheme '{}'. Use http or https.", parsed->scheme));
    }
    if (!parsed->host || parsed->host->empty()) {
        return fail("URL is missing a hostname");
    }
    // Refers into `parsed`, so it must not be read once `parsed` has been moved into a result.
    const std::string& host = *parsed->host;
    // Comes before the lookup, so a blocked name is never sent to the resolver.
    if (is_blocked_hostname(host)) {
        return fail(std::string(kOnlyPublicAddresses));
    }
    // An address host needs no lookup; its empty list tells connect_to_checked_addresses that
    // there is nothing to pin.
    if (const auto address = parse_ip_address(host)) {
        if (is_blocked_ip(*address)) {
            return fail(std::string(kOnlyPublicAddresses));
        }
        return CheckedUrl{std::move(*parsed), {}};
    }
    auto addresses = resolve(host, effective_port(*parsed));
    if (!addresses) {
        return fail(fmt::format("Could not resolve '{}': {}", host, addresses.error()));
    }
    // An empty lookup must not succeed: the connector would take the empty list for an address
    // host and leave the name unpinned.
    if (addresses->empty()) {
        return fail(std::string(kOnlyPublicAddresses));
    }
    // One blocked or unparsable entry refuses the whole name instead of being filtered out, since
    // the full list is what the request may connect to.
    for (const auto& text_address : *addresses) {
        const auto address = parse_ip_address(text_address);
        if (!address || is_blocked_ip(*address)) {
            return fail(std::string(kOnlyPublicAddresses));
        }
    }
    return CheckedUrl{std::move(*parsed), std::move(*addresses)};
}

std::optional<std::string>
network_guard_block_message(const policies::network::NetworkGuardState& guard,
                            const platform::url::Url& url) {
    if (!url.host) {
        return std::nullopt;
    }
    const auto decision = guard.evaluate_host(*url.host);
    if (decision.allowed()) {
        return std::nullopt;
    }
    return policies::network::format_network_guard_block_message(*decision.blocked);
}

} // namespace tarn::web::common
