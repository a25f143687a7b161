/*
 * Turns access roots into real folders with their access mode, and refuses a root that is a link
 * leading outside the folders that vouch for it. All roots are resolved before any link is
 * checked, so the order of the roots does not affect the verdict. One refused link fails the whole
 * call.
 */
#include "shell_sessions/confinement_roots.hpp"

#include <algorithm>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "platform/fs/path_resolver.hpp"
#include "platform/text/ascii.hpp"
#include "policies/mount/paths.hpp"

namespace tarn::shell_sessions {

namespace {

namespace fs = std::filesystem;
using platform::sandbox::Access;

struct ResolvedRoot {
    fs::path named;
    fs::path real;
    Access access;

    // Compares whole paths, so a link in a parent folder counts too.
    bool is_link() const { return named != real; }
};

std::optional<ResolvedRoot> resolve_root(const workspace::WorkspaceAccessRootPayload& root) {
    const auto trimmed = platform::text::trim(root.path);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    std::error_code error;
    auto named = fs::absolute(fs::path(trimmed), error).lexically_normal();
    // A trailing slash leaves an empty last component: "/a/b/" would differ from its real path
    // "/a/b" and pass for a link.
    if (!named.has_filename()) {
        named = named.parent_path();
    }
    auto real = policies::mount::canonical_existing(named);
    if (error || !real) {
        return std::nullopt;
    }
    return ResolvedRoot{named, std::move(*real),
                        root.read_write ? Access::ReadWrite : Access::Read};
}

bool inside_any(const fs::path& path, const std::vector<fs::path>& folders) {
    return std::ranges::any_of(folders, [&](const auto& folder) {
        return platform::fs::relative_below(path, folder).has_value();
    });
}

} // namespace

Result<ConfinementRoots> fix_confinement_roots(const AccessRoots& roots,
                                               const std::vector<fs::path>& configured) {
    std::vector<ResolvedRoot> resolved;
    for (const auto& root : roots) {
        // Blank roots and roots that do not resolve are left out without an error.
        if (auto real = resolve_root(root)) {
            resolved.push_back(std::move(*real));
        }
    }
    std::vector<fs::path> vouching = configured;
    for (const auto& root : resolved) {
        // Links are not added, so a link cannot vouch for itself or for another link.
        if (!root.is_link()) {
            vouching.push_back(root.real);
        }
    }
    ConfinementRoots fixed;
    for (auto& root : resolved) {
        if (root.is_link() && !inside_any(root.real, vouching)) {
            return fail(fmt::format("Access root '{}' is a link to '{}', outside the configured "
                                    "folders.",
                                    root.named.string(), root.real.string()));
        }
        fixed.push_back({std::move(root.real), root.access});
    }
    return fixed;
}

} // namespace tarn::shell_sessions
