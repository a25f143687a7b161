#include "policies/mount/blocked.hpp"

#include <fmt/format.h>

#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"
#include "policies/mount/paths.hpp"
#include "policies/permissions.hpp"

namespace tarn::policies::mount {

namespace fs = std::filesystem;

namespace {

bool is_blocked(const fs::path& path, const std::vector<std::string>& blocked_patterns) {
    return BlockedPatterns(blocked_patterns).blocks(path.native());
}

std::string lowered_pattern(const std::string& pattern) {
    return platform::text::to_unicode_lower(platform::text::trim_unicode_whitespace(pattern));
}

} // namespace

// A pattern equal to one of the path's parts also occurs in its text, so the substring test
// alone decides.
bool matches_custom_blocked_pattern(const fs::path& path,
                                    const std::vector<std::string>& blocked_patterns) {
    const std::string text = platform::text::to_unicode_lower(path_text(path));
    for (const auto& pattern : blocked_patterns) {
        const std::string lower = lowered_pattern(pattern);
        if (!lower.empty() && text.find(lower) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// A pattern holding a built-in name blocks nothing that name does not already block, so it is
// not tested again (the default patterns all are built-in names).
BlockedPatterns::BlockedPatterns(const std::vector<std::string>& blocked_patterns) {
    for (const auto& pattern : blocked_patterns) {
        if (std::string lower = lowered_pattern(pattern);
            !lower.empty() && !policies::is_lowered_path_blocked(lower)) {
            lowered_.push_back(std::move(lower));
        }
    }
}

// The built-in names and the custom patterns are both tested on one lower-cased text.
bool BlockedPatterns::blocks(std::string_view path) const {
    // Kept per thread: a filter judges thousands of paths in a row.
    thread_local std::string text;
    text.clear();
    if (platform::text::is_valid_utf8(path)) {
        platform::text::append_unicode_lower(text, path);
    } else {
        platform::text::append_unicode_lower(text, platform::text::replace_invalid_utf8(path));
    }
    if (policies::is_lowered_path_blocked(text)) {
        return true;
    }
    for (const auto& lower : lowered_) {
        if (text.find(lower) != std::string::npos) {
            return true;
        }
    }
    return false;
}

Status validate_unblocked_path(const fs::path& path,
                               const std::vector<std::string>& blocked_patterns) {
    if (is_blocked(path, blocked_patterns)) {
        return fail(fmt::format("Path '{}' matches a blocked pattern", path_text(path)));
    }
    return {};
}

bool is_path_blocked_by_policy(const std::string& path, const MountAllowlist& allowlist) {
    if (is_blocked(path, allowlist.blocked_patterns)) {
        return true;
    }
    // Missing tails and dangling links are resolved too, so a new file below a link into a
    // blocked folder counts as blocked.
    const auto real = canonicalize_with_missing_tail(path);
    return real && is_blocked(*real, allowlist.blocked_patterns);
}

bool is_path_blocked_by_policy(std::string_view path, const std::optional<std::string>& real,
                               const BlockedPatterns& patterns) {
    if (patterns.blocks(path)) {
        return true;
    }
    // The verdict depends on the text alone: a real location written as the path was judged.
    return real && *real != path && patterns.blocks(*real);
}

} // namespace tarn::policies::mount
