/*
 * Gives each granted directory a container path under /mounts, named after its last component, and
 * keeps those names apart in two steps. A first pass trims the entries and counts their base
 * names; a second validates each path and picks its name, adding a path hash where the base name
 * is shared and a counter where names still collide. The count must be complete before the first
 * name is chosen, or the first of two like-named directories would go without its hash.
 */
#include "containers/mounts/directory_mounts.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>

#include <fmt/format.h>

#include "containers/mounts/allowlist_mounts.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"
#include "policies/mount/validation.hpp"

namespace tarn::containers::mounts {

namespace text = platform::text;

namespace {

bool is_kept_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
}

// "\" as "/", drive or root prefix kept, "." and empty parts dropped, ".." folded within it.
std::string normalised_hash_key(std::string_view path) {
    std::string slashed(path);
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    std::string prefix;
    // "C:\Work" gets the prefix "C:/", but "C:Work" has no slash in third place and is treated as
    // a relative path.
    if (slashed.size() >= 3 && slashed[1] == ':' && slashed[2] == '/') {
        prefix = slashed.substr(0, 3);
    } else if (slashed.starts_with("//")) {
        prefix = "//";
    } else if (slashed.starts_with("/")) {
        prefix = "/";
    }
    std::vector<std::string> parts;
    std::size_t start = prefix.size();
    while (start <= slashed.size()) {
        std::size_t end = slashed.find('/', start);
        if (end == std::string::npos) {
            end = slashed.size();
        }
        const std::string part = slashed.substr(start, end - start);
        if (part == "..") {
            // A ".." removes the part before it. With none left it is dropped under a prefix and
            // kept in a relative path: "/../b" becomes "/b", while "a/../../b" becomes "../b".
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (prefix.empty()) {
                parts.push_back(part);
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string key = prefix;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        key += (i == 0 ? "" : "/") + parts[i];
    }
    // With no parts the key is the prefix less its slashes: "C:/" becomes "C:", while "/" and an
    // empty path both become ".".
    if (parts.empty()) {
        while (key.ends_with('/')) {
            key.pop_back();
        }
        if (key.empty()) {
            key = ".";
        }
    }
    const bool drive = prefix.size() == 3 && prefix[1] == ':';
    // Letter case is ignored for drive and "//" paths only, so "C:/Src" and "c:/src" hash alike
    // but "/Src" and "/src" do not.
    return drive || key.starts_with("//") ? text::ascii_lower(key) : key;
}

} // namespace

std::string mount_base_name(std::string_view path) {
    // The last component that names something: trailing slashes and "." parts do not count.
    std::string last;
    for (const auto& part : std::filesystem::path(std::string(path)).relative_path()) {
        if (!part.empty() && part != ".") {
            last = part.string();
        }
    }
    if (last.empty() || last == ".." || !text::is_valid_utf8(last)) {
        return "directory";
    }
    std::string name;
    for (const char c : text::ascii_lower(last)) {
        if (is_kept_character(c)) {
            name.push_back(c);
        } else if (!name.ends_with('-')) {
            // A run of other bytes adds one dash, so a multi-byte character does too: "My
            // Project!" gives "my-project-", and the trim below makes it "my-project".
            name.push_back('-');
        }
    }
    const auto first = name.find_first_not_of('-');
    if (first == std::string::npos) {
        return "directory";
    }
    return name.substr(first, name.find_last_not_of('-') - first + 1);
}

std::string mount_path_hash(std::string_view path) {
    std::uint32_t hash = 2166136261U;
    // Bytes are taken as unsigned so that those above 127 are not sign-extended into the upper
    // bits; the product wraps modulo 2^32, as FNV expects.
    for (const unsigned char byte : normalised_hash_key(path)) {
        hash ^= byte;
        hash *= 16777619U;
    }
    constexpr std::string_view kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string digits;
    // The lowest digit comes out first, hence the insertion at the front. The body runs at least
    // once, so a zero hash still yields a digit; a 32-bit value needs at most seven.
    do {
        digits.insert(digits.begin(), kDigits[hash % 36]);
        hash /= 36;
    } while (hash != 0);
    while (digits.size() < 6) {
        digits.insert(digits.begin(), '0');
    }
    return digits;
}

std::string dedupe_mount_name(const std::string& candidate, std::set<std::string>& used) {
    std::string name = candidate;
    for (int counter = 2; used.contains(name); ++counter) {
        // Built from the candidate each time, so a third "src" becomes "src-3" and not "src-2-3".
        name = fmt::format("{}-{}", candidate, counter);
    }
    used.insert(name);
    return name;
}

Result<std::vector<runtime::ContainerMount>>
build_mounts_for_workspace(const policies::mount::MountAllowlist& allowlist,
                           const std::string& workspace,
                           const std::vector<DirectoryAccessEntry>& entries) {
    auto mounts = build_mounts_from_allowlist(allowlist, workspace);
    std::vector<std::pair<std::string, const DirectoryAccessEntry*>> prepared;
    std::map<std::string, int> base_counts;
    for (const auto& entry : entries) {
        const std::string path(text::trim_unicode_whitespace(entry.path));
        if (!path.empty()) {
            // The pointer refers into `entries`, which outlives this call's use of it.
            prepared.emplace_back(path, &entry);
            ++base_counts[mount_base_name(path)];
        }
    }
    std::set<std::string> used;
    for (const auto& [path, entry] : prepared) {
        TARN_TRY(host_path, policies::mount::validate_workspace(path, allowlist));
        const std::string base = mount_base_name(path);
        const std::string candidate =
            base_counts[base] > 1 ? fmt::format("{}-{}", base, mount_path_hash(path)) : base;
        mounts.push_back({host_path, "/mounts/" + dedupe_mount_name(candidate, used),
                          text::trim_unicode_whitespace(entry->access) == "read_only"});
    }
    return mounts;
}

} // namespace tarn::containers::mounts
