#include "policies/mount/validation.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "platform/try.hpp"
#include "policies/mount/blocked.hpp"
#include "policies/mount/paths.hpp"

namespace tarn::policies::mount {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAnyPath = "*";

bool exists_following_links(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// The root's real location, or none when it is missing or cannot be read.
std::optional<fs::path> resolve_root(const AllowedRoot& root) {
    std::error_code error;
    fs::path real = fs::canonical(root.path, error);
    return error ? std::nullopt : std::optional(std::move(real));
}

bool admitted_by_roots(const fs::path& workspace, const MountAllowlist& allowlist) {
    for (const auto& root : allowlist.allowed_roots) {
        if (root.path == kAnyPath) {
            return true;
        }
        if (auto real = resolve_root(root); real && path_starts_with(workspace, *real)) {
            return true;
        }
    }
    return false;
}

Result<fs::path> canonical_workspace(const std::string& workspace,
                                     const MountAllowlist& allowlist) {
    TARN_CHECK(validate_unblocked_path(workspace, allowlist.blocked_patterns));
    std::error_code error;
    fs::path real = fs::canonical(workspace, error);
    if (error) {
        return fail(
            fmt::format("Cannot resolve path '{}': {}", path_text(workspace), error.message()));
    }
    TARN_CHECK(validate_unblocked_path(real, allowlist.blocked_patterns));
    if (!admitted_by_roots(real, allowlist)) {
        return fail(fmt::format("Path '{}' is not under any allowed root", path_text(real)));
    }
    return real;
}

// The answer must name exactly the checked location: text with U+FFFD in place of
// ill-formed bytes could name another entry, possibly a link elsewhere.
Result<std::string> exact_text(const fs::path& path) {
    std::string text = path_text(path);
    if (text != path.native()) {
        return fail(fmt::format("Path '{}' is not valid UTF-8", text));
    }
    return text;
}

Status check_kind(const fs::path& resolved, PathKind kind) {
    std::error_code error;
    const fs::file_status status = fs::status(resolved, error);
    if (error || !fs::exists(status)) {
        return {};
    }
    if (kind == PathKind::Directory && !fs::is_directory(status)) {
        return fail(fmt::format("Path '{}' is not a directory", path_text(resolved)));
    }
    if (kind == PathKind::File && !fs::is_regular_file(status)) {
        return fail(fmt::format("Path '{}' is not a file", path_text(resolved)));
    }
    return {};
}

}  // namespace

Result<std::string> validate_workspace(const std::string& workspace,
                                       const MountAllowlist& allowlist) {
    TARN_TRY(real, canonical_workspace(workspace, allowlist));
    return exact_text(real);
}

Result<std::string> validate_path_in_workspace(const std::string& path,
                                               const std::string& workspace,
                                               const MountAllowlist& allowlist, bool must_exist,
                                               PathKind kind) {
    TARN_TRY(root, canonical_workspace(workspace, allowlist));
    const fs::path resolved = resolve_path_against_workspace(path, root);
    TARN_CHECK(validate_unblocked_path(resolved, allowlist.blocked_patterns));
    if (must_exist && !exists_following_links(resolved)) {
        return fail(fmt::format("Path '{}' does not exist", path_text(resolved)));
    }
    TARN_TRY(real, canonicalize_with_missing_tail(resolved));
    TARN_CHECK(validate_unblocked_path(real, allowlist.blocked_patterns));
    if (!path_starts_with(real, root)) {
        return fail(fmt::format("Path '{}' is outside the workspace", path_text(real)));
    }
    TARN_CHECK(check_kind(resolved, kind));
    return exact_text(real);
}

Result<std::string> validate_host_shell_cwd(const std::string& cwd, const std::string& workspace,
                                            const MountAllowlist& allowlist) {
    TARN_TRY(root, canonical_workspace(workspace, allowlist));
    const fs::path resolved = resolve_path_against_workspace(cwd, root);
    TARN_CHECK(validate_unblocked_path(resolved, allowlist.blocked_patterns));
    if (!exists_following_links(resolved)) {
        return fail(fmt::format("Path '{}' does not exist", path_text(resolved)));
    }
    TARN_TRY(real, canonicalize_with_missing_tail(resolved));
    TARN_CHECK(validate_unblocked_path(real, allowlist.blocked_patterns));
    std::error_code error;
    if (!fs::is_directory(real, error)) {
        return fail(fmt::format("Path '{}' is not a directory", path_text(real)));
    }
    return exact_text(real);
}

}  // namespace tarn::policies::mount
