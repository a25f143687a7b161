#include "policies/mount/validation.hpp"

#include <cerrno>
#include <filesystem>

#include <fmt/format.h>

#include "platform/try.hpp"
#include "policies/mount/blocked.hpp"
#include "policies/mount/paths.hpp"

namespace tarn::policies::mount {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAnyPath = "*";

// The root's real location, or none when it is missing or cannot be read.
std::optional<fs::path> resolve_root(const AllowedRoot& root) {
    auto real = canonical_existing(root.path);
    return real ? std::optional(std::move(*real)) : std::nullopt;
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
    TARN_TRY(real, canonical_existing(workspace));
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

// `real` is tested, `shown` named in the message.
Status check_kind(const fs::path& real, const fs::path& shown, PathKind kind) {
    std::error_code error;
    const fs::file_status status = fs::status(real, error);
    if (error || !fs::exists(status)) {
        return {};
    }
    if (kind == PathKind::Directory && !fs::is_directory(status)) {
        return fail(fmt::format("Path '{}' is not a directory", path_text(shown)));
    }
    if (kind == PathKind::File && !fs::is_regular_file(status)) {
        return fail(fmt::format("Path '{}' is not a file", path_text(shown)));
    }
    return {};
}

// Where `path` (relative to the workspace) really leads, with the checks both validations share:
// the lexical form and the real one unblocked, and the real one existing when `must_exist`. The
// lexical form is only shown and matched, never followed: the real one is resolved from the text
// as given, so a ".." after a link leaves the link's target.
struct RealPath {
    fs::path lexical;
    fs::path real;
};

Result<RealPath> real_path(const std::string& path, const fs::path& workspace,
                           const MountAllowlist& allowlist, bool must_exist) {
    const fs::path lexical = resolve_path_against_workspace(path, workspace);
    TARN_CHECK(validate_unblocked_path(lexical, allowlist.blocked_patterns));
    const fs::path given = fs::path(path).is_absolute() ? fs::path(path) : workspace / path;
    auto real = platform::fs::resolve_path(
        given.native(), {.base = {}, .allow_missing_tail = true, .follow_last = true});
    if (!real && real.error().refusal == platform::fs::TextRefusal::NotUtf8) {
        return fail(fmt::format("Path '{}' is not valid UTF-8", path_text(lexical)));
    }
    const bool missing = real ? !real->exists : real.error().code == ENOENT;
    if (must_exist && missing) {
        return fail(fmt::format("Path '{}' does not exist", path_text(lexical)));
    }
    if (!real) {
        return fail(cannot_resolve_text(given, real.error()));
    }
    TARN_CHECK(validate_unblocked_path(real->path, allowlist.blocked_patterns));
    return RealPath{lexical, std::move(real->path)};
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
    TARN_TRY(located, real_path(path, root, allowlist, must_exist));
    if (!path_starts_with(located.real, root)) {
        return fail(fmt::format("Path '{}' is outside the workspace", path_text(located.real)));
    }
    TARN_CHECK(check_kind(located.real, located.lexical, kind));
    return exact_text(located.real);
}

Result<std::string> validate_host_shell_cwd(const std::string& cwd, const std::string& workspace,
                                            const MountAllowlist& allowlist) {
    TARN_TRY(root, canonical_workspace(workspace, allowlist));
    TARN_TRY(located, real_path(cwd, root, allowlist, true));
    std::error_code error;
    if (!fs::is_directory(located.real, error)) {
        return fail(fmt::format("Path '{}' is not a directory", path_text(located.real)));
    }
    return exact_text(located.real);
}

}  // namespace tarn::policies::mount
