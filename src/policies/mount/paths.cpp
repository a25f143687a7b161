#include "policies/mount/paths.hpp"

#include <vector>

#include <fmt/format.h>

#include "platform/text/utf8.hpp"
#include "tool_support/path_utils.hpp"

namespace tarn::policies::mount {

namespace fs = std::filesystem;

namespace {

// Links followed before giving up, as the kernel does.
constexpr int kMaxLinkHops = 40;

Result<fs::path> cannot_resolve(const fs::path& path, const std::error_code& error) {
    return fail(fmt::format("Cannot resolve path '{}': {}", path_text(path), error.message()));
}

}  // namespace

std::string path_text(const fs::path& path) {
    return platform::text::replace_invalid_utf8(path.native());
}

fs::path normalize_path(const fs::path& path) {
    const bool absolute = path.has_root_directory();
    std::vector<fs::path> names;
    for (const auto& part : path.relative_path()) {
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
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
    const fs::path normalized = normalize_path(path);
    // The system cuts a path at a NUL byte, so the checks and the later use would disagree.
    if (normalized.native().find('\0') != std::string::npos) {
        return fail(fmt::format("Cannot resolve path '{}'", path_text(normalized)));
    }
    fs::path current = normalized;
    std::vector<fs::path> missing;
    int link_hops = 0;
    for (;;) {
        std::error_code error;
        if (fs::exists(current, error)) {
            fs::path real = fs::canonical(current, error);
            if (error) {
                return cannot_resolve(current, error);
            }
            for (auto name = missing.rbegin(); name != missing.rend(); ++name) {
                real /= *name;
            }
            return normalize_path(real);
        }
        if (fs::is_symlink(fs::symlink_status(current, error))) {
            if (++link_hops > kMaxLinkHops) {
                return cannot_resolve(
                    current, std::make_error_code(std::errc::too_many_symbolic_link_levels));
            }
            const fs::path target = fs::read_symlink(current, error);
            if (error) {
                return cannot_resolve(current, error);
            }
            if (target.is_absolute()) {
                current = target;
                continue;
            }
            // The link's own folder exists, and a relative target counts from its real location.
            const fs::path parent = fs::canonical(current.parent_path(), error);
            if (error) {
                return cannot_resolve(current.parent_path(), error);
            }
            current = parent / target;
            continue;
        }
        if (!current.has_filename() || !current.has_parent_path() ||
            current.parent_path() == current) {
            return fail(fmt::format("Cannot resolve path '{}'", path_text(normalized)));
        }
        missing.push_back(current.filename());
        current = current.parent_path();
    }
}

bool path_starts_with(const fs::path& path, const fs::path& prefix) {
    return commands::path_utils::path_is_inside(path.native(), prefix.native());
}

}  // namespace tarn::policies::mount
