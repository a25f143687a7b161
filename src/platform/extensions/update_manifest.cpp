/*
 * Turns the update feed's JSON into one checked release for a target, and orders version texts by
 * semantic-version rules. Both jobs go through parse_version, so a version that
 * read_update_manifest accepts is one that compare_versions can parse later. Bad input comes back
 * as a failed Result with a message.
 */
#include "platform/extensions/update_manifest.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <charconv>
#include <vector>

#include <fmt/format.h>

#include "platform/try.hpp"

namespace tarn::platform::extensions {

namespace {

// The pre-release views point into the text given to parse_version, so that text must outlive the
// Version. An empty list means a full release.
struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string_view> pre_release;
};

// Accepts only digits that fill the whole text and fit 64 bits: "10" gives 10, while "", "1a",
// "-1", "01" and an overflowing value give nothing.
std::optional<std::uint64_t> number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    const bool leading_zero = text.size() > 1 && text.front() == '0';
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || leading_zero) {
        return std::nullopt;
    }
    return value;
}

// Keeps empty parts, so "1..2" gives three parts and an empty text gives one empty part.
// parse_version counts on that to reject stray dots instead of skipping them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (true) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(at + 1);
    }
}

bool valid_identifier(std::string_view part) {
    return !part.empty() && std::all_of(part.begin(), part.end(), [](unsigned char c) {
        return std::isalnum(c) != 0 || c == '-';
    });
}

Result<Version> parse_version(std::string_view text) {
    const auto invalid = [&] { return fail(fmt::format("\"{}\" is not a version", text)); };
    std::string_view rest = text.starts_with('v') ? text.substr(1) : text;
    // The cut at '+' comes before the search for '-', because build metadata may hold a dash:
    // "1.2.3+b-5" must become "1.2.3", not a pre-release "5".
    rest = rest.substr(0, rest.find('+')); // build metadata does not order
    Version version;
    // Only the first dash separates: "1.0.0-rc-a.2" gives the identifiers "rc-a" and "2". The
    // pre-release comes off before the core is split, or its dots would add parts to the core.
    if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
        version.pre_release = split(rest.substr(dash + 1), '.');
        rest = rest.substr(0, dash);
        if (!std::all_of(version.pre_release.begin(), version.pre_release.end(),
                         valid_identifier)) {
            return invalid();
        }
    }
    const auto core = split(rest, '.');
    if (core.size() != 3) {
        return invalid();
    }
    const auto major = number(core[0]);
    const auto minor = number(core[1]);
    const auto patch = number(core[2]);
    if (!major || !minor || !patch) {
        return invalid();
    }
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

int compare_identifiers(std::string_view a, std::string_view b) {
    const auto left = number(a);
    const auto right = number(b);
    if (left && right) {
        return *left < *right ? -1 : *left > *right ? 1 : 0;
    }
    if (left || right) {
        return left ? -1 : 1; // numeric identifiers sort first
    }
    const int order = a.compare(b);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

Result<std::string> text_field(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string() || found->get<std::string>().empty()) {
        return fail(fmt::format("the update manifest has no \"{}\"", key));
    }
    return found->get<std::string>();
}

} // namespace

std::string update_target() {
    utsname system{};
    ::uname(&system);
    return fmt::format("linux-{}", system.machine);
}

Result<UpdateManifest> read_update_manifest(const Json& document, std::string_view target) {
    if (!document.is_object()) {
        return fail("the update manifest is not a JSON object");
    }
    UpdateManifest manifest;
    manifest.raw = document;
    TARN_TRY(version, text_field(document, "version"));
    // The parsed form is dropped; the manifest keeps the text as written, a leading "v" included.
    if (!parse_version(version)) {
        return fail(
            fmt::format("the update manifest's version \"{}\" is not a semantic version", version));
    }
    manifest.version = std::move(version);
    if (auto notes = document.find("notes"); notes != document.end() && notes->is_string()) {
        manifest.notes = notes->get<std::string>();
    }
    if (auto date = document.find("pub_date"); date != document.end() && date->is_string()) {
        manifest.pub_date = date->get<std::string>();
    }

    // Points into `document`, which outlives the call. Once "platforms" is present, url and
    // signature come from the target's entry alone, with no fallback to the top-level pair.
    const Json* release = &document;
    if (auto platforms = document.find("platforms"); platforms != document.end()) {
        const auto entry = platforms->is_object() ? platforms->find(target) : platforms->end();
        if (entry == platforms->end() || !entry->is_object()) {
            return fail(fmt::format("the update manifest has no release for {}", target));
        }
        release = &*entry;
    }
    TARN_TRY(url, text_field(*release, "url"));
    TARN_TRY(signature, text_field(*release, "signature"));
    manifest.url = std::move(url);
    manifest.signature = std::move(signature);
    return manifest;
}

Result<int> compare_versions(std::string_view candidate, std::string_view current) {
    TARN_TRY(left, parse_version(candidate));
    TARN_TRY(right, parse_version(current));
    for (const auto& [a, b] :
         {std::pair{left.major, right.major}, std::pair{left.minor, right.minor},
          std::pair{left.patch, right.patch}}) {
        // The first differing number decides: 1.10.0 against 1.9.3 stops at minor, 10 against 9,
        // and gives 1.
        if (a != b) {
            return a < b ? -1 : 1;
        }
    }
    // A release sorts after its pre-releases.
    if (left.pre_release.empty() || right.pre_release.empty()) {
        // For example, 1.4.0 against 1.4.0-rc.1 gives 1, the reverse gives -1, and two full
        // releases give 0.
        return left.pre_release.empty() == right.pre_release.empty() ? 0
               : left.pre_release.empty()                            ? 1
                                                                     : -1;
    }
    const auto common = std::min(left.pre_release.size(), right.pre_release.size());
    for (std::size_t i = 0; i < common; ++i) {
        // A tie moves on to the next identifier: for rc.2 against rc.10, "rc" ties, then 2 against
        // 10 gives -1.
        if (const int order = compare_identifiers(left.pre_release[i], right.pre_release[i])) {
            return order;
        }
    }
    // Every shared identifier tied, so the shorter list sorts first: alpha before alpha.1.
    return left.pre_release.size() < right.pre_release.size()   ? -1
           : left.pre_release.size() > right.pre_release.size() ? 1
                                                                : 0;
}

} // namespace tarn::platform::extensions
