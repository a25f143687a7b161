/*
 * Builds the list of folders agents may work in and the patterns blocked within them.
 * initial_allowlist gives the starting list, and normalize_allowlist rebuilds a given list in its
 * original order, without blanks or repeats. Both make sure the managed workspaces root is
 * present.
 */
#include "policies/mount/allowlist.hpp"

#include <unordered_set>

#include "platform/text/utf8.hpp"
#include "policies/mount/paths.hpp"

namespace tarn::policies::mount {

namespace {

AllowedRoot managed_root_entry(const std::filesystem::path& managed_workspaces_root) {
    return {path_text(managed_workspaces_root), true, std::string(kManagedRootDescription)};
}

std::string trimmed(std::string_view text) {
    return std::string(platform::text::trim_unicode_whitespace(text));
}

}  // namespace

MountAllowlist initial_allowlist(const std::filesystem::path& managed_workspaces_root) {
    MountAllowlist allowlist;
    allowlist.allowed_roots.push_back(managed_root_entry(managed_workspaces_root));
    allowlist.blocked_patterns.assign(kDefaultBlockedPatterns.begin(),
                                      kDefaultBlockedPatterns.end());
    return allowlist;
}

MountAllowlist normalize_allowlist(MountAllowlist allowlist,
                                   const std::filesystem::path& managed_workspaces_root) {
    MountAllowlist normalized;
    std::unordered_set<std::string> seen_roots;
    for (auto& root : allowlist.allowed_roots) {
        std::string path = trimmed(root.path);
        // Roots are compared as trimmed text: " /a " and "/a" are one root, which keeps the first
        // one's read_write and description, while "/a/" counts as another.
        if (path.empty() || !seen_roots.insert(path).second) {
            continue;
        }
        std::optional<std::string> description;
        if (root.description) {
            if (std::string text = trimmed(*root.description); !text.empty()) {
                description = std::move(text);
            }
        }
        normalized.allowed_roots.push_back(
            {std::move(path), root.read_write, std::move(description)});
    }
    AllowedRoot managed = managed_root_entry(managed_workspaces_root);
    // Checked after the given roots, so an entry that already names the managed root keeps its own
    // read_write flag and description.
    if (!seen_roots.contains(managed.path)) {
        normalized.allowed_roots.push_back(std::move(managed));
    }

    std::unordered_set<std::string> seen_patterns;
    for (const auto& pattern : allowlist.blocked_patterns) {
        std::string text = trimmed(pattern);
        // Repeats are found by exact text, so ".SSH" and ".ssh" both stay.
        if (!text.empty() && seen_patterns.insert(text).second) {
            normalized.blocked_patterns.push_back(std::move(text));
        }
    }
    return normalized;
}

}  // namespace tarn::policies::mount
