#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The one canonical text of hosts, patterns and curated host lists, so that matching is plain byte
// comparison. Nothing here fails: an input without a canonical form is no value, or is left out.
namespace tarn::policies::network {

enum class HostPatternKind { Exact, Wildcard };

struct HostPattern {
    HostPatternKind kind = HostPatternKind::Exact;
    std::string host;    // for a wildcard, its base
    std::string pattern; // the host, or "*." and the base

    bool operator==(const HostPattern&) const = default;
};

using SuffixGroups = std::map<std::string, std::vector<std::string>>;

// Lower-case ASCII without trailing dots: an address in canonical text, or dot-separated labels
// of 1 to 63 bytes of a-z, 0-9 and "-" that neither begin nor end with "-".
std::optional<std::string> normalize_host(std::string_view text);

// Whether `text` is a name that normalize_host gives back unchanged, so that it can be evaluated
// without a copy. False for any text of digits and dots alone, which may be an address.
bool is_canonical_name(std::string_view text);

// One label as above, without dots.
std::optional<std::string> normalize_host_label(std::string_view text);

// A host, or "*." followed by a host.
std::optional<HostPattern> parse_host_pattern(std::string_view text);

// The pattern texts, deduplicated and sorted by bytes (wildcards before exact patterns).
std::vector<std::string> normalize_host_patterns(std::vector<std::string> texts);

// The hosts, deduplicated and sorted by bytes; addresses dropped unless allowed.
std::vector<std::string> normalize_curated_hosts(std::vector<std::string> texts,
                                                 bool allow_ip_addresses);

// Groups whose base is a canonical host that is not an address and which keep at least one
// canonical label; labels deduplicated and sorted. A later base equal after normalisation
// replaces an earlier one.
SuffixGroups normalize_suffix_groups(SuffixGroups groups);

bool is_ip_address(std::string_view host);

} // namespace tarn::policies::network
