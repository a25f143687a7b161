/*
 * Finds installed skills on disk and completes them with stored metadata. A scan of one root
 * collects its entries, sorts them by name and reads each folder's SKILL.md through a descriptor
 * of the root; a folder that fails this is skipped, while trouble with the root itself can fail
 * the scan. The full listing scans the personal root and then the workspace's, joins the two lists
 * and fills in stored fields by matching folder paths. The disk decides what is installed: a
 * stored row without a folder adds nothing.
 */
#include "skills/installed/discovery.hpp"
#include "platform/try.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "platform/fs/beneath.hpp"
#include "platform/log/logger.hpp"
#include "platform/text/utf8.hpp"
#include "skills/installed/file_beneath.hpp"
#include "skills/installed/roots.hpp"

namespace tarn::skills::installed {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogTarget = "vesk_tarn_lib::skills";
// Far above any real skill's instructions; the text goes to the model whole on every send.
constexpr std::size_t kLargestSkillFile = 1U << 20U;

// The text of the entry's SKILL.md, opened beneath the root so neither the folder nor the file
// may be a link; else why the entry is no skill.
Result<std::string> read_skill_text(int root, const fs::path& folder) {
    // The path stays relative to the root's descriptor, so the open goes through that root and not
    // through a full path looked up again.
    const auto relative = folder / "SKILL.md";
    TARN_TRY(content, read_file_beneath(root, relative, kLargestSkillFile));
    if (!platform::text::is_valid_utf8(content)) {
        return fail(fmt::format("'{}' is not valid UTF-8 text.", display_path(relative)));
    }
    return content;
}

} // namespace

Result<std::vector<InstalledSkillRaw>> read_installed_skills_from_root(const fs::path& root,
                                                                       std::string_view source) {
    std::vector<InstalledSkillRaw> skills;
    std::error_code error;
    const auto status = fs::status(root, error);
    // A root whose status cannot be read is treated like a missing one and gives an empty list,
    // not an error.
    if (error || status.type() == fs::file_type::not_found) {
        return skills;
    }
    // Something other than a directory at this path is an error, unlike a missing root.
    if (!fs::is_directory(status)) {
        return fail(
            fmt::format("Installed skills path is not a directory: {}", display_path(root)));
    }
    // Collected first and sorted afterwards, because a directory iterator gives entries in no set
    // order.
    std::vector<fs::directory_entry> entries;
    fs::directory_iterator walk(root, error);
    if (error) {
        return fail(fmt::format("Failed to read installed skills from '{}': {}", display_path(root),
                                error.message()));
    }
    // Held open for the whole scan, so each SKILL.md below is opened relative to the same
    // directory.
    auto root_fd = platform::fs::open_root(root);
    if (!root_fd) {
        return fail(fmt::format("Failed to read installed skills from '{}': {}", display_path(root),
                                root_fd.error().message()));
    }
    for (; !error && walk != fs::directory_iterator(); walk.increment(error)) {
        entries.push_back(*walk);
    }
    // Compares the names' raw bytes, so the order does not depend on the locale and capitals come
    // first: "Zeta" sorts before "alpha".
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.path().filename().native() < b.path().filename().native();
    });
    for (const auto& entry : entries) {
        // Hidden folders are the staging and backup copies of installs and updates in progress
        // (or killed half way); they are never installed skills.
        std::error_code entry_error;
        // is_directory follows links, so a link to a folder passes it; the separate is_symlink
        // test is what leaves such entries out.
        if (entry.path().filename().native().starts_with('.') || !entry.is_directory(entry_error) ||
            entry.is_symlink(entry_error)) {
            continue;
        }
        auto content = read_skill_text(root_fd->get(), entry.path().filename());
        // One bad folder must not hide the others, so the reason is only logged. A folder without
        // a SKILL.md ends up here too.
        if (!content) {
            TARN_LOG_DEBUG(kLogTarget, "[skills] skipping {}: {}", display_path(entry.path()),
                           content.error());
            continue;
        }
        InstalledSkillRaw skill;
        // This text is also the key that metadata rows are matched by, so changing its form would
        // cut skills off from their stored fields.
        skill.dir_path = display_path(entry.path());
        skill.source = source;
        skill.skill_content = std::move(*content);
        skills.push_back(std::move(skill));
    }
    return skills;
}

// Matches by the exact text of `dir_path`. A skill without a row keeps the values its record
// already had; one with a row takes all the fields below, including those that are empty there.
void apply_installed_metadata(std::vector<InstalledSkillRaw>& skills,
                              const std::map<std::string, catalog::InstalledSkillMetadata>& rows) {
    for (auto& skill : skills) {
        const auto row = rows.find(skill.dir_path);
        if (row == rows.end()) {
            continue;
        }
        const auto& meta = row->second;
        skill.enabled = meta.enabled;
        skill.source_id = meta.source_id;
        skill.source_ref = meta.source_ref;
        skill.source_url = meta.source_url;
        skill.source_owner = meta.source_owner;
        skill.source_repo = meta.source_repo;
        skill.skill_path = meta.skill_path;
        skill.package_ref = meta.package_ref;
        skill.installed_at = meta.installed_at;
        skill.updated_at = meta.updated_at;
    }
}

Result<std::vector<InstalledSkillRaw>>
list_installed_skills(const platform::shell::AppPaths& paths,
                      const std::optional<std::string>& workspace) {
    TARN_TRY(personal_root, resolve_personal_skill_root());
    TARN_LOG_DEBUG(kLogTarget, "[skills] scanning personal skills root {}",
                   display_path(personal_root));
    TARN_TRY(skills, read_installed_skills_from_root(personal_root, "personal"));
    TARN_LOG_DEBUG(kLogTarget, "[skills] found {} personal skill(s)", skills.size());
    if (workspace) {
        // A workspace whose skill root cannot be resolved is passed over, and the personal skills
        // are still returned. Once the root is resolved, a failed scan of it fails the whole
        // listing.
        if (auto project_root = resolve_project_skill_root(*workspace)) {
            TARN_LOG_DEBUG(kLogTarget, "[skills] scanning project skills root {}",
                           display_path(*project_root));
            TARN_TRY(project, read_installed_skills_from_root(*project_root, "project"));
            TARN_LOG_DEBUG(kLogTarget, "[skills] found {} project skill(s)", project.size());
            // Appended after the personal skills without merging, so a skill of the same name in
            // both roots appears twice, told apart by its source and path.
            skills.insert(skills.end(), std::make_move_iterator(project.begin()),
                          std::make_move_iterator(project.end()));
        }
    }
    // The metadata only completes skills found on disk; opening the database for none would
    // cost every send the parse of its whole schema.
    if (skills.empty()) {
        return skills;
    }
    // With at least one skill found, a failure to load the rows fails the listing instead of
    // returning skills without their metadata.
    TARN_TRY(rows, catalog::load_installed_metadata_by_dir(paths));
    apply_installed_metadata(skills, rows);
    TARN_LOG_DEBUG(kLogTarget, "[skills] returning {} installed skill(s)", skills.size());
    return skills;
}

} // namespace tarn::skills::installed
