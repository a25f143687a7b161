/*
 * Turns single words into host names and collects them without repeats. The extractors return
 * nothing for words that do not qualify, so callers can try one after another.
 */
#include "policies/shell_network_guard/host_candidates.hpp"

#include "platform/text/ascii.hpp"
#include "platform/url/url.hpp"
#include "policies/network/host_patterns.hpp"

namespace tarn::policies::shell_network_guard {

namespace {

using platform::text::ascii_lower;

} // namespace

void push_unique_host(HostList& list, std::string host) {
    // The set takes a copy, which leaves the host free to be moved into the list.
    if (list.seen.insert(host).second) {
        list.hosts.push_back(std::move(host));
    }
}

std::optional<std::string> extract_url_host_candidate(std::string_view word) {
    auto url = platform::url::parse(word);
    if (!url || !url->host || url->host->empty()) {
        return std::nullopt;
    }
    return ascii_lower(*url->host);
}

std::optional<std::string> extract_host_candidate(std::string_view word) {
    auto host = network::normalize_host(word);
    // Addresses skip the dot rule below, since an IPv6 address has colons instead.
    if (!host || network::is_ip_address(*host)) {
        return host;
    }
    if (*host != "localhost" && host->find('.') == std::string::npos) {
        return std::nullopt;
    }
    return host;
}

std::optional<PowershellParameter> split_powershell_parameter(std::string_view word) {
    if (!word.starts_with('-')) {
        return std::nullopt;
    }
    const std::size_t first = word.find_first_not_of('-');
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view rest = word.substr(first);
    const std::size_t separator = rest.find_first_of(":=");
    if (separator == std::string_view::npos) {
        return PowershellParameter{ascii_lower(rest), std::nullopt};
    }
    return PowershellParameter{ascii_lower(rest.substr(0, separator)),
                               std::string(rest.substr(separator + 1))};
}

} // namespace tarn::policies::shell_network_guard
