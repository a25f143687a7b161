/*
 * Works out the personal and the workspace skill roots, and admits a directory only if it lies
 * below one of them. The guard brings the directory and each root to canonical form before
 * comparing, so links and ".." are gone by the time components are matched. The two resolve
 * functions for the roots only build paths; whether a root exists shows in the guard.
 */
#include "skills/installed/roots.hpp"

#include <cstdlib>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "platform/text/utf8.hpp"

namespace tarn::skills::installed {

namespace fs = std::filesystem;
using platform::text::trim_unicode_whitespace;

namespace {

std::optional<std::string> home_directory() {
    for (const char* name : {"HOME", "USERPROFILE"}) {
        const char* value = std::getenv(name);
        // A blank variable counts as unset, so a blank HOME falls through to USERPROFILE.
        if (value != nullptr && !trim_unicode_whitespace(value).empty()) {
            return std::string(trim_unicode_whitespace(value));
        }
    }
    return std::nullopt;
}

// Matches whole components: "/r/skills-old" is not below "/r/skills". The root itself does not
// pass, which keeps a removal from taking the whole root.
bool strictly_below(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (p == path.end() || *p != *r) {
            return false;
        }
    }
    return p != path.end();
}

} // namespace

std::optional<fs::path> resolve_project_skill_root(std::string_view workspace) {
    const auto trimmed = trim_unicode_whitespace(workspace);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return fs::path(std::string(trimmed)) / ".agents" / "skills";
}

Result<fs::path> resolve_personal_skill_root() {
    auto home = home_directory();
    if (!home) {
        return fail("Cannot determine home directory");
    }
    return fs::path(*home) / ".agents" / "skills";
}

Result<fs::path> resolve_allowed_installed_skill_dir(std::string_view dir,
                                                     const std::optional<std::string>& workspace) {
    const auto trimmed = trim_unicode_whitespace(dir);
    if (trimmed.empty()) {
        return fail("Skill directory path is required.");
    }
    std::error_code error;
    // Fails for a path that does not exist; a relative one is resolved against the current
    // directory.
    const auto canonical = fs::canonical(fs::path(std::string(trimmed)), error);
    if (error) {
        return fail(fmt::format("Failed to resolve the skill path: {}", error.message()));
    }
    if (!fs::is_directory(canonical, error)) {
        return fail("The selected skill directory was not found.");
    }
    std::vector<fs::path> roots;
    // A missing home directory is no failure here, as the workspace root may still admit the
    // folder.
    if (auto personal = resolve_personal_skill_root()) {
        roots.push_back(*personal);
    }
    if (workspace) {
        if (auto project = resolve_project_skill_root(*workspace)) {
            roots.push_back(*project);
        }
    }
    for (const auto& root : roots) {
        const auto canonical_root = fs::canonical(root, error);
        // A root that cannot be resolved, such as one not created yet, is skipped.
        if (!error && strictly_below(canonical, canonical_root)) {
            // Returns the path that was checked rather than the caller's spelling, so later steps
            // act on that one.
            return canonical;
        }
    }
    // remove_installed_skill searches for the opening words of this message.
    return fail("Refusing to manage a skill outside the installed skill directories.");
}

std::string display_path(const fs::path& path) {
    // The result is for showing and for keys: once a byte is replaced, the text no longer names
    // the file on disk.
    auto text = platform::text::replace_invalid_utf8(path.native());
    for (auto& c : text) {
        if (c == '\\') {
            c = '/';
        }
    }
    return text;
}

} // namespace tarn::skills::installed
