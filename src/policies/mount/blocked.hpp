#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "policies/mount/allowlist.hpp"

namespace tarn::policies::mount {

// True when a trimmed, non-empty pattern occurs, ignoring case, anywhere in the path text.
bool matches_custom_blocked_pattern(const std::filesystem::path& path,
                                    const std::vector<std::string>& blocked_patterns);

// The built-in sensitive names and the custom patterns.
// Error: "Path '{}' matches a blocked pattern".
Status validate_unblocked_path(const std::filesystem::path& path,
                               const std::vector<std::string>& blocked_patterns);

// The built-in sensitive names and the custom patterns, the patterns prepared once, for a check of
// many paths; the verdicts are those of validate_unblocked_path.
class BlockedPatterns {
public:
    explicit BlockedPatterns(const std::vector<std::string>& blocked_patterns);

    // `text` is a path's bytes; invalid UTF-8 is judged as replaced.
    bool blocks(std::string_view text) const;

private:
    std::vector<std::string> lowered_;
};

// The text as given, then, when it resolves, its real location (missing tail kept); never fails.
bool is_path_blocked_by_policy(const std::string& path, const MountAllowlist& allowlist);

// The same with the real location already at hand: what canonicalize_with_missing_tail answers
// for `path`, none when it does not resolve.
bool is_path_blocked_by_policy(std::string_view path, const std::optional<std::string>& real,
                               const BlockedPatterns& patterns);

} // namespace tarn::policies::mount
