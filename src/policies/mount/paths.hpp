#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/fs/path_resolver.hpp"
#include "platform/result.hpp"

namespace tarn::policies::mount {

// The path's bytes as text, ill-formed UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// Lexical, for the text shown and matched against blocked patterns, never for deciding where a
// path leads: drops "." parts and folds ".." into the part before it (never above the root; leading
// ".." parts of a relative path vanish). An empty result is ".".
std::filesystem::path normalize_path(const std::filesystem::path& path);

// An absolute path as it is, a relative one joined to the workspace; then normalised.
std::filesystem::path resolve_path_against_workspace(const std::filesystem::path& path,
                                                     const std::filesystem::path& workspace);

// The real location of an absolute path whose last parts may not exist yet, resolved as the kernel
// would (platform::fs::resolve_path): a ".." after a link leaves the link's target, a ".." after
// a missing name is refused, and a dangling link is followed to where it points, so a later write
// through it cannot land anywhere the result does not name. Never folds ".." lexically first.
// Errors: "Cannot resolve path '{}': {}" (the deepest location reached, the system's message),
// "Cannot resolve path '{}'" (a relative path, a NUL byte or ill-formed UTF-8).
Result<std::filesystem::path> canonicalize_with_missing_tail(const std::filesystem::path& path);

// The error text canonicalize_with_missing_tail gives for a resolver's refusal of `path`.
std::string cannot_resolve_text(const std::filesystem::path& path,
                                const platform::fs::ResolveError& error);

// The real location of an existing path (every link resolved).
// Errors: "Cannot resolve path '{}': {}" with `path` as given, "Path '{}' is not valid UTF-8".
Result<std::filesystem::path> canonical_existing(const std::filesystem::path& path);

// The same without an error: none when the path does not exist or cannot be resolved.
std::optional<std::filesystem::path> existing_real_path(const std::filesystem::path& path);

// Component-wise: `/data` holds `/data/x` and itself, not `/data-secrets`.
bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& prefix);

} // namespace tarn::policies::mount
