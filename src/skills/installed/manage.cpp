/*
 * Switches an installed skill on or off, or removes it, after passing the given directory through
 * the root guard. The guard's canonical folder, in display form, is what the catalog store
 * receives, so different spellings of one directory lead to the same key.
 */
#include "skills/installed/manage.hpp"
#include "platform/try.hpp"

#include <system_error>

#include <fmt/format.h>

#include "skills/catalog/installed_store.hpp"
#include "skills/installed/roots.hpp"

namespace tarn::skills::installed {

namespace fs = std::filesystem;

Status set_skill_enabled(const platform::shell::AppPaths& paths, std::string_view dir,
                         const std::optional<std::string>& workspace, bool enabled) {
    TARN_TRY(folder, resolve_allowed_installed_skill_dir(dir, workspace));
    return catalog::set_installed_skill_enabled(paths, display_path(folder), enabled);
}

Status remove_installed_skill(const platform::shell::AppPaths& paths, std::string_view dir,
                              const std::optional<std::string>& workspace) {
    auto folder = resolve_allowed_installed_skill_dir(dir, workspace);
    if (!folder) {
        // Relies on the wording of the guard's refusal in roots.cpp; if that changes, the general
        // message is returned instead.
        if (folder.error().find("Refusing to manage") != std::string::npos) {
            return fail("Refusing to remove a skill outside the installed skill directories.");
        }
        return fail(std::move(folder.error()));
    }
    std::error_code error;
    // The folder goes first, so a failed deletion returns before the metadata is touched.
    fs::remove_all(*folder, error);
    if (error) {
        return fail(fmt::format("Failed to remove the skill directory: {}", error.message()));
    }
    return catalog::delete_installed_metadata(paths, display_path(*folder));
}

} // namespace tarn::skills::installed
