#pragma once

#include <filesystem>
#include <string>

#include "platform/result.hpp"

namespace tarn::policies::mount {

// The path's bytes as text, ill-formed UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// Lexical: drops "." parts and folds ".." into the part before it (never above the root; leading
// ".." parts of a relative path vanish). An empty result is ".".
std::filesystem::path normalize_path(const std::filesystem::path& path);

// An absolute path as it is, a relative one joined to the workspace; then normalised.
std::filesystem::path resolve_path_against_workspace(const std::filesystem::path& path,
                                                     const std::filesystem::path& workspace);

// The real location of a path whose last parts may not exist yet: the deepest existing ancestor
// resolved with every link, then the missing names. A dangling link is followed to where it
// points, so a later write through it cannot land anywhere the result does not name.
// Errors: "Cannot resolve path '{}': {}", "Cannot resolve path '{}'".
Result<std::filesystem::path> canonicalize_with_missing_tail(const std::filesystem::path& path);

// Component-wise: `/data` holds `/data/x` and itself, not `/data-secrets`.
bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& prefix);

}  // namespace tarn::policies::mount
