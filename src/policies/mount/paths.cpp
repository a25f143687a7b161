/*
 * Gives the mount checks a path's printable text, its normal form or its real location.
 * normalize_path and resolve_path_against_workspace work on the names alone, while the functions
 * that find a real location go through platform::fs::resolve_path and differ in whether missing
 * parts are allowed and in how a failure is reported.
 */
#include "policies/mount/paths.hpp"

#include <vector>

#include <fmt/format.h>

#include "platform/fs/path_utils.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::policies::mount {

namespace fs = std::filesystem;

std::string path_text(const fs::path& path) {
    return platform::text::replace_invalid_utf8(path.native());
}

fs::path normalize_path(const fs::path& path) {
    const bool absolute = path.has_root_directory();
    std::vector<fs::path> names;
    for (const auto& part : path.relative_path()) {
        // A trailing separator yields an empty last part, so "/a/b/" comes out as "/a/b".
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            // With no name left to drop, the ".." is ignored: "/a/../../b" becomes "/b".
            if (!names.empty()) {
                names.pop_back();
            }
            continue;
        }
        names.push_back(part);
    }
    fs::path normalized = absolute ? fs::path("/") : fs::path();
    for (const auto& name : names) {
        normalized /= name;
    }
    return normalized.empty() ? fs::path(".") : normalized;
}

fs::path resolve_path_against_workspace(const fs::path& path, const fs::path& workspace) {
    return normalize_path(path.is_absolute() ? path : workspace / path);
}

Result<fs::path> canonicalize_with_missing_tail(const fs::path& path) {
    if (!path.is_absolute()) {
        return fail(fmt::format("Cannot resolve path '{}'", path_text(path)));
    }
    // The base is empty, so nothing could anchor a relative path; that is why it is refused above.
    auto real = platform::fs::resolve_path(
        path.native(), {.base = {}, .allow_missing_tail = true, .follow_last = true});
    if (!real) {
        return fail(cannot_resolve_text(path, real.error()));
    }
    return std::move(real->path);
}

std::string cannot_resolve_text(const fs::path& path, const platform::fs::ResolveError& error) {
    // Code 0 marks a refusal without a system error, so there is no message to add and the path as
    // given is named.
    if (error.code == 0) {
        return fmt::format("Cannot resolve path '{}'", path_text(path));
    }
    return fmt::format("Cannot resolve path '{}': {}", path_text(error.at), error.message);
}

Result<fs::path> canonical_existing(const fs::path& path) {
    auto real = platform::fs::resolve_path(path.native());
    // Tested before the general failure, which would otherwise hide this refusal behind the
    // resolver's own message.
    if (!real && real.error().refusal == platform::fs::TextRefusal::NotUtf8) {
        return fail(fmt::format("Path '{}' is not valid UTF-8", path_text(path)));
    }
    if (!real) {
        return fail(
            fmt::format("Cannot resolve path '{}': {}", path_text(path), real.error().message));
    }
    return std::move(real->path);
}

std::optional<fs::path> existing_real_path(const fs::path& path) {
    auto real = platform::fs::resolve_path(path.native());
    return real ? std::optional(std::move(real->path)) : std::nullopt;
}

bool path_starts_with(const fs::path& path, const fs::path& prefix) {
    return platform::fs::path_is_inside(path.native(), prefix.native());
}

} // namespace tarn::policies::mount
