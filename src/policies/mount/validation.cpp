#include "policies/mount/validation.hpp"

#include <filesystem>

#include <fmt/format.h>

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
    if (auto unblocked = validate_unblocked_path(workspace, allowlist.blocked_patterns);
        !unblocked) {
        return fail(unblocked.error());
    }
    std::error_code error;
    fs::path real = fs::canonical(workspace, error);
    if (error) {
        return fail(
            fmt::format("Cannot resolve path '{}': {}", path_text(workspace), error.message()));
    }
    if (auto unblocked = validate_unblocked_path(real, allowlist.blocked_patterns); !unblocked) {
        return fail(unblocked.error());
    }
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
    auto real = canonical_workspace(workspace, allowlist);
    if (!real) {
        return fail(real.error());
    }
    return exact_text(*real);
}

Result<std::string> validate_path_in_workspace(const std::string& path,
                                               const std::string& workspace,
                                               const MountAllowlist& allowlist, bool must_exist,
                                               PathKind kind) {
    auto root = canonical_workspace(workspace, allowlist);
    if (!root) {
        return fail(root.error());
    }
    const fs::path resolved = resolve_path_against_workspace(path, *root);
    if (auto unblocked = validate_unblocked_path(resolved, allowlist.blocked_patterns);
        !unblocked) {
        return fail(unblocked.error());
    }
    if (must_exist && !exists_following_links(resolved)) {
        return fail(fmt::format("Path '{}' does not exist", path_text(resolved)));
    }
    auto real = canonicalize_with_missing_tail(resolved);
    if (!real) {
        return fail(real.error());
    }
    if (auto unblocked = validate_unblocked_path(*real, allowlist.blocked_patterns); !unblocked) {
        return fail(unblocked.error());
    }
    if (!path_starts_with(*real, *root)) {
        return fail(fmt::format("Path '{}' is outside the workspace", path_text(*real)));
    }
    if (auto kind_ok = check_kind(resolved, kind); !kind_ok) {
        return fail(kind_ok.error());
    }
    return exact_text(*real);
}

Result<std::string> validate_host_shell_cwd(const std::string& cwd, const std::string& workspace,
                                            const MountAllowlist& allowlist) {
    auto root = canonical_workspace(workspace, allowlist);
    if (!root) {
        return fail(root.error());
    }
    const fs::path resolved = resolve_path_against_workspace(cwd, *root);
    if (auto unblocked = validate_unblocked_path(resolved, allowlist.blocked_patterns);
        !unblocked) {
        return fail(unblocked.error());
    }
    if (!exists_following_links(resolved)) {
        return fail(fmt::format("Path '{}' does not exist", path_text(resolved)));
    }
    auto real = canonicalize_with_missing_tail(resolved);
    if (!real) {
        return fail(real.error());
    }
    if (auto unblocked = validate_unblocked_path(*real, allowlist.blocked_patterns); !unblocked) {
        return fail(unblocked.error());
    }
    std::error_code error;
    if (!fs::is_directory(*real, error)) {
        return fail(fmt::format("Path '{}' is not a directory", path_text(*real)));
    }
    return exact_text(*real);
}

}  // namespace tarn::policies::mount
