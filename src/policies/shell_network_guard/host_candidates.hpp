#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Reading hosts out of single words of a command line.
namespace tarn::policies::shell_network_guard {

// Hosts in order of first appearance, without repeats.
struct HostList {
    std::vector<std::string> hosts;
    std::set<std::string, std::less<>> seen;
};

// Appends the host unless it is listed already.
void push_unique_host(HostList& list, std::string host);

// The lower-cased host of an absolute URL (an IPv6 host keeps its brackets); none when the word
// is no URL or its URL has no host.
std::optional<std::string> extract_url_host_candidate(std::string_view word);

// A bare name with at least one dot (or "localhost") or an address in canonical text; trimmed,
// trailing dots dropped, lower-cased.
std::optional<std::string> extract_host_candidate(std::string_view word);

struct PowershellParameter {
    std::string name;                        // lower case, without leading dashes
    std::optional<std::string> inline_value; // after the first ":" or "=", possibly empty
};

// None for a positional word (no leading "-", or only dashes).
std::optional<PowershellParameter> split_powershell_parameter(std::string_view word);

} // namespace tarn::policies::shell_network_guard
