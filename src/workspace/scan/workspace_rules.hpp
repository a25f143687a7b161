#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs/call_root.hpp"
#include "platform/result.hpp"

namespace tarn::workspace::scan {

// Files above this size are left out unread.
inline constexpr std::uint64_t kMaxReadBytes = 262144;

// The workspace as a real absolute folder. Errors: "Choose a workspace before using Zovar.",
// "Workspace not available: {}", "Choose a folder for Zovar.",
// "Zovar needs a project folder, not the whole drive.".
Result<std::filesystem::path> canonical_workspace(std::string_view workspace);

// The canonical workspace opened once for a call, which then acts only beneath it. Errors: those
// of canonical_workspace; "Workspace not available: {}" when the folder is no longer there (a
// link put in its place is not followed).
Result<platform::fs::CallRoot> open_workspace(std::string_view workspace);

// False for a folder with one of the skipped names (dependencies, build output, version control),
// compared without ASCII case; true for everything else.
bool should_enter(const std::filesystem::path& path, bool is_directory);

// The final name's extension lower-cased in ASCII; "" for none (no dot, a leading dot only, or
// not UTF-8).
std::string lower_extension(const std::filesystem::path& path);

// Whether the extension is one of the source text extensions.
bool is_text_candidate(const std::filesystem::path& path);

// "typescript", "javascript", "python", "go", "rust", or none.
std::optional<std::string> language_for_path(const std::filesystem::path& path);

// The known names among `languages`, trimmed and lower-cased; all five when none is left.
std::set<std::string>
normalize_enabled_languages(const std::optional<std::vector<std::string>>& languages);

// `path` below `root` with "/" separators ("" for the root), or the whole path elsewhere.
std::string relative_path(const std::filesystem::path& root, const std::filesystem::path& path);

// Lines the usual way: a final piece without line feed counts, an empty one does not.
std::uint64_t count_lines(std::string_view text);

} // namespace tarn::workspace::scan
