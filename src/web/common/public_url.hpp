#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "platform/url/url.hpp"
#include "policies/network/state.hpp"
#include "web/common/web_client.hpp"

namespace tarn::web::common {

inline constexpr std::string_view kOnlyPublicAddresses = "Only public web addresses are allowed.";

// Parses an http or https URL and checks that its host is a public name or address; a name is
// resolved with `resolve` and refused when any address is blocked. Errors: "Invalid URL: {}",
// "Unsupported URL scheme '{}'. Use http or https.", "URL is missing a hostname",
// "Only public web addresses are allowed.", "Could not resolve '{}': {}".
Result<CheckedUrl> validate_public_web_url(std::string_view text, const Resolver& resolve);

// The Zorazir Ovadi sentence when it blocks the URL's host, else none.
std::optional<std::string>
network_guard_block_message(const policies::network::NetworkGuardState& guard,
                            const platform::url::Url& url);

// Why the text is no absolute URL, in the parser's words.
std::string describe_invalid_url(std::string_view text);

} // namespace tarn::web::common
