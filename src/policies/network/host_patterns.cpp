/*
 * Reduces hosts, patterns and curated lists to one spelling. Text is trimmed, stripped of trailing
 * dots and lower-cased, then tried as an address and after that as a dotted name; single labels
 * skip the address step. The list functions normalise first and deduplicate afterwards, so
 * different spellings of one host collapse into one entry. The functions share no state.
 */
#include "policies/network/host_patterns.hpp"

#include <algorithm>

#include "platform/text/ascii.hpp"
#include "platform/text/utf8.hpp"
#include "policies/network/ip_address.hpp"

namespace tarn::policies::network {

namespace {

constexpr std::size_t kMaxLabelLength = 63;

// Trimmed, trailing dots removed, ASCII lower-cased; none when nothing is left.
std::optional<std::string> prepare(std::string_view text) {
    text = platform::text::trim_unicode_whitespace(text);
    // A loop, because several dots may trail: "example.com.." becomes "example.com", and a text of
    // dots alone ends up empty.
    while (text.ends_with('.')) {
        text.remove_suffix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    return platform::text::ascii_lower(text);
}

bool is_label(std::string_view label) {
    // The empty test must stay first, since front() and back() need at least one character.
    if (label.empty() || label.size() > kMaxLabelLength || label.front() == '-' ||
        label.back() == '-') {
        return false;
    }
    return std::all_of(label.begin(), label.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

// No search call per label: every evaluated host is checked.
bool is_dotted_name(std::string_view text) {
    std::size_t start = 0;
    // Runs one step past the end so that the last label is checked like the others. "a..b" fails
    // at its second dot, where the label is empty, and an empty text fails at once.
    for (std::size_t at = 0; at <= text.size(); ++at) {
        if (at == text.size() || text[at] == '.') {
            if (!is_label(text.substr(start, at - start))) {
                return false;
            }
            start = at + 1;
        }
    }
    return true;
}

std::optional<std::string> canonical_host(const std::string& prepared) {
    // Text that is no valid address may still be a name: "1.2.3" fails this step and passes as
    // three labels.
    if (auto address = canonical_ip_address(prepared)) {
        return address;
    }
    if (is_dotted_name(prepared)) {
        return prepared;
    }
    return std::nullopt;
}

// Sorted by bytes without repeats.
std::vector<std::string> unique_sorted(std::vector<std::string> items) {
    std::sort(items.begin(), items.end());
    // std::unique removes only neighbouring repeats, so the sort has to come first.
    items.erase(std::unique(items.begin(), items.end()), items.end());
    return items;
}

} // namespace

bool is_ip_address(std::string_view host) {
    return canonical_ip_address(host).has_value();
}

std::optional<std::string> normalize_host(std::string_view text) {
    auto prepared = prepare(text);
    if (!prepared) {
        return std::nullopt;
    }
    return canonical_host(*prepared);
}

bool is_canonical_name(std::string_view text) {
    // Outside digits and dots, no address is a dotted name: IPv6 needs colons.
    return text.find_first_not_of("0123456789.") != std::string_view::npos && is_dotted_name(text);
}

std::optional<std::string> normalize_host_label(std::string_view text) {
    auto prepared = prepare(text);
    if (!prepared || !is_label(*prepared)) {
        return std::nullopt;
    }
    return prepared;
}

std::optional<HostPattern> parse_host_pattern(std::string_view text) {
    auto prepared = prepare(text);
    if (!prepared) {
        return std::nullopt;
    }
    // A bare "*." has already lost its dot, so it misses this branch and fails as a host. In
    // "*.*.example.com" the base still holds a star and is refused.
    if (prepared->size() > 1 && prepared->starts_with("*.")) {
        auto base = normalize_host(std::string_view(*prepared).substr(2));
        if (!base) {
            return std::nullopt;
        }
        // Built before the base is moved into the result.
        std::string pattern = "*." + *base;
        return HostPattern{HostPatternKind::Wildcard, std::move(*base), std::move(pattern)};
    }
    auto host = canonical_host(*prepared);
    if (!host) {
        return std::nullopt;
    }
    return HostPattern{HostPatternKind::Exact, *host, *host};
}

std::vector<std::string> normalize_host_patterns(std::vector<std::string> texts) {
    std::vector<std::string> patterns;
    for (const auto& text : texts) {
        if (auto pattern = parse_host_pattern(text)) {
            patterns.push_back(std::move(pattern->pattern));
        }
    }
    // " Example.COM. " and "example.com" have become the same text by now, so one of them is
    // dropped.
    return unique_sorted(std::move(patterns));
}

std::vector<std::string> normalize_curated_hosts(std::vector<std::string> texts,
                                                 bool allow_ip_addresses) {
    std::vector<std::string> hosts;
    for (const auto& text : texts) {
        auto host = normalize_host(text);
        if (host && (allow_ip_addresses || !is_ip_address(*host))) {
            hosts.push_back(std::move(*host));
        }
    }
    return unique_sorted(std::move(hosts));
}

SuffixGroups normalize_suffix_groups(SuffixGroups groups) {
    SuffixGroups normalized;
    for (auto& [base_text, label_texts] : groups) {
        auto base = normalize_host(base_text);
        if (!base || is_ip_address(*base)) {
            continue;
        }
        std::vector<std::string> labels;
        for (const auto& text : label_texts) {
            if (auto label = normalize_host_label(text)) {
                labels.push_back(std::move(*label));
            }
        }
        // Skipping before the assignment means that a base left without labels does not replace an
        // earlier, equal one.
        if (labels.empty()) {
            continue;
        }
        // Labels of equal bases are not merged: "COM" sorts before "com" in the input map, so the
        // labels of "com" win.
        normalized.insert_or_assign(std::move(*base), unique_sorted(std::move(labels)));
    }
    return normalized;
}

} // namespace tarn::policies::network
