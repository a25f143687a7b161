/*
 * Turns a session's location text into a link-free path inside the application folder.
 * resolve_sqlite_path strips the text and passes it to resolve_relative_app_path, which resolves
 * it against the folder that application_folder supplies, refuses results outside it, and only
 * then creates missing parent folders. Because of that order, a refused location leaves behind no
 * folder but the application folder itself. ensure_parent_directory stands apart from this path
 * and works on a finished path.
 */
#include "database/sessions/paths.hpp"

#include <sys/stat.h>

#include <system_error>

#include <fmt/format.h>

#include "platform/fs/beneath.hpp"
#include "platform/fs/path_resolver.hpp"
#include "platform/shell/platform_paths.hpp"
#include "platform/try.hpp"

namespace tarn::database::sessions {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUrlPrefix = "sqlite:";

// The application folder, created and resolved: it holds no link.
Result<fs::path> application_folder(const platform::shell::AppPaths& paths) {
    auto base = platform::shell::resolve_app_config_dir(paths);
    // When both lookups fail, only the data folder's error is reported.
    if (!base) {
        base = platform::shell::resolve_app_data_dir(paths);
        if (!base) {
            return fail(fmt::format("Failed to resolve sqlite directory: {}", base.error()));
        }
    }
    std::error_code error;
    fs::create_directories(*base, error);
    if (error) {
        return fail(fmt::format("Failed to create sqlite directory {}: {}", base->string(),
                                error.message()));
    }
    // Must follow the creation and give the link-free form: the containment test compares resolved
    // paths, so a link left in the base would make files inside it look outside.
    auto real = platform::fs::resolve_path(base->native());
    if (!real) {
        return fail(fmt::format("Failed to resolve sqlite directory: {}", real.error().message));
    }
    return std::move(real->path);
}

}  // namespace

Status ensure_parent_directory(const fs::path& path) {
    // The root and bare names have no parent to create.
    if (!path.has_parent_path() || path.parent_path() == path) {
        return fail(fmt::format("Failed to resolve parent directory for {}", path.string()));
    }
    const fs::path parent = path.parent_path();
    std::error_code error;
    fs::create_directories(parent, error);
    if (error) {
        return fail(fmt::format("Failed to create sqlite directory {}: {}", parent.string(),
                                error.message()));
    }
    return {};
}

Result<fs::path> resolve_relative_app_path(const platform::shell::AppPaths& paths,
                                           std::string_view relative) {
    TARN_TRY(base, application_folder(paths));
    if (relative.empty()) {
        return base;
    }
    // The tail may be missing because a new database has no file yet. A link in last place is
    // followed too, so the containment test judges the real target.
    auto resolved = platform::fs::resolve_path(
        relative, {.base = base, .allow_missing_tail = true, .follow_last = true});
    if (!resolved) {
        if (resolved.error().refusal != platform::fs::TextRefusal::None) {
            return fail(fmt::format("Invalid path: {}", resolved.error().message));
        }
        return fail(fmt::format("Failed to open sqlite database {}: {}", relative,
                                resolved.error().message));
    }
    const fs::path& file = resolved->path;
    auto below = platform::fs::relative_below(file, base);
    if (!below) {
        return fail(fmt::format(
            "Failed to open sqlite database {}: SQL sessions open files only inside the "
            "application folder {}",
            file.string(), base.string()));
    }
    // For "a/b/c.db" below the base, "a/b" is created; plain "c.db" needs no folder.
    if (!below->empty() && below->has_parent_path()) {
        // Never through a link: a folder swapped for one since the check creates nothing outside.
        if (auto made = platform::fs::make_directories_beneath(base, below->parent_path(), 0777);
            !made) {
            return fail(fmt::format("Failed to create sqlite directory {}: {}",
                                    file.parent_path().string(), made.error().message()));
        }
    }
    return file;
}

Result<fs::path> resolve_sqlite_path(const platform::shell::AppPaths& paths,
                                     std::string_view location) {
    if (location.find('\0') != std::string_view::npos) {
        return fail(fmt::format("Invalid path: {}", platform::fs::kNulByteMessage));
    }
    // One prefix is removed, matched by case: "sqlite:notes.db" becomes "notes.db", and "sqlite:"
    // alone leaves an empty text, which names the folder itself.
    if (location.starts_with(kUrlPrefix)) {
        location.remove_prefix(kUrlPrefix.size());
    }
    return resolve_relative_app_path(paths, location);
}

} // namespace tarn::database::sessions
