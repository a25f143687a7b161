/*
 * Puts skill folders in place, either new from a repository or over an older version. Both paths
 * download to a temporary folder, locate the skill, copy it into a hidden staging folder beside
 * the destination, hash that copy and then rename it into place before touching the stored record.
 * install_from_catalog clears an existing target once overwriting is allowed; update_installed
 * first asks compute_update_status whether there is anything to do, and keeps the old folder as a
 * backup during the swap. Temporary paths are listed in a RemovedAtEnd object, so early returns
 * clear them too.
 */
#include "skills/catalog/install.hpp"
#include "platform/fs/removed_at_end.hpp"
#include "platform/try.hpp"

#include <system_error>

#include <fmt/format.h>

#include "github/install_paths.hpp"
#include "platform/log/logger.hpp"
#include "platform/random/uuid.hpp"
#include "platform/text/utf8.hpp"
#include "skills/catalog/detail.hpp"
#include "skills/catalog/install_copy.hpp"
#include "skills/catalog/installed_store.hpp"
#include "skills/catalog/locator.hpp"
#include "skills/catalog/remote.hpp"
#include "skills/catalog/tree_hash.hpp"
#include "skills/installed/roots.hpp"

namespace tarn::skills::catalog {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using installed::display_path;
using platform::fs::RemovedAtEnd;
using platform::text::trim_unicode_whitespace;

namespace {

constexpr const char* kLogTarget = "vesk_tarn_lib::skills_hub";

// An explicit skill_path wins; otherwise the text behind the last '@' of package_ref is used.
// "o/r@skills/pdf" gives "skills/pdf", while "o/r" and "o/r@ " give no request and leave the
// choice to locate_skill_in_repository.
std::optional<std::string> requested_skill(const InstallCatalogSkillInput& input) {
    if (input.skill_path && !trim_unicode_whitespace(*input.skill_path).empty()) {
        return std::string(trim_unicode_whitespace(*input.skill_path));
    }
    if (input.package_ref && input.package_ref->find('@') != std::string::npos) {
        const auto after = trim_unicode_whitespace(
            std::string_view(*input.package_ref).substr(input.package_ref->rfind('@') + 1));
        if (!after.empty()) {
            return std::string(after);
        }
    }
    return std::nullopt;
}

Status fresh_folder(const fs::path& folder, std::string_view reset_failure,
                    std::string_view create_failure) {
    std::error_code error;
    // symlink_status looks at the entry itself, so a link whose target is gone still counts as
    // present and is removed. remove_all deletes the link and not what it points to.
    if (fs::symlink_status(folder, error).type() != fs::file_type::not_found) {
        fs::remove_all(folder, error);
        if (error) {
            return fail(fmt::format("{}{}", reset_failure, error.message()));
        }
    }
    fs::create_directories(folder, error);
    if (error) {
        return fail(fmt::format("{}{}", create_failure, error.message()));
    }
    return {};
}

// The folder's last component, or "skill" when it is empty or not valid UTF-8, since the result
// goes into formatted names and messages. Two folders may share the substitute because a UUID is
// added to the names built from it.
std::string leaf_name(const fs::path& folder) {
    const auto name = folder.filename().native();
    return name.empty() || !platform::text::is_valid_utf8(name) ? std::string("skill") : name;
}

SkillUpdateResultRaw answer(bool success, std::string output, SkillUpdateStatusRaw status) {
    return {success, std::move(output), std::move(status)};
}

} // namespace

asio::awaitable<Result<InstallCatalogSkillResult>>
install_from_catalog(CatalogContext context, InstallCatalogSkillInput input) {
    const std::string repo_text =
        !trim_unicode_whitespace(input.repo).empty() ? input.repo : input.package_ref.value_or("");
    TARN_CO_TRY(ref, parse_github_source_input(repo_text, input.source_ref));
    const auto request = requested_skill(input);
    RemovedAtEnd cleanup{{github::tempfile_path("skill-install")}};
    GithubSourceRef fetched = ref;
    TARN_CO_TRY(root,
                co_await fetch_repo_to_path(context.runtime, std::move(fetched), cleanup.paths[0]));
    TARN_CO_TRY(skill, locate_skill_in_repository(root, request));
    // skill_name does not take part in choosing the skill. A difference between it and the skill
    // found is logged and the installation goes on.
    if (input.skill_name && !trim_unicode_whitespace(*input.skill_name).empty() &&
        trim_unicode_whitespace(*input.skill_name) != skill.name) {
        TARN_LOG_DEBUG(kLogTarget, "[skills-hub] selected skill '{}' resolved to '{}'",
                       trim_unicode_whitespace(*input.skill_name), skill.name);
    }
    TARN_CO_TRY(skills_root, github::resolve_skill_root(input.workspace_path));
    std::error_code error;
    fs::create_directories(skills_root, error);
    if (error) {
        co_return fail(fmt::format("Failed to create skills directory: {}", error.message()));
    }
    // A blank install_name falls back to the skill's own name. Sanitizing can leave nothing, hence
    // the check that follows: an empty slug would make the target the skills root itself.
    const auto slug = github::sanitize_slug(
        input.install_name && !trim_unicode_whitespace(*input.install_name).empty()
            ? *input.install_name
            : skill.name);
    if (slug.empty()) {
        co_return fail("Install name is required.");
    }
    const auto target = skills_root / slug;
    // An existing target without permission to overwrite is an ordinary answer with success false,
    // not an error, so the caller gets the path and slug to offer a reinstall.
    if (fs::exists(target, error) && !input.overwrite.value_or(false)) {
        co_return InstallCatalogSkillResult{
            false, "A skill already exists at that path. Choose reinstall to replace it.",
            display_path(target), slug};
    }
    // Staging lies in the skills root so that the final rename stays within one folder and needs
    // no copying. The UUID keeps two installations of the same slug apart.
    const auto staging =
        skills_root / fmt::format(".{}.staging-{}", slug, platform::random::new_uuid_v4());
    TARN_CO_CHECK(fresh_folder(
        staging, "Failed to reset staging directory: ", "Failed to create staging directory: "));
    // From here on a failed step also clears the staging folder. After a successful rename the
    // path no longer exists and there is nothing left to remove.
    cleanup.paths.push_back(staging);
    TARN_CO_CHECK(copy_skill_for_install(skill.skill_dir, staging));
    // The hash is taken before the swap, so a bad copy never replaces what was there.
    TARN_CO_TRY(hash, hash_skill_tree(staging));
    // A directory cannot be renamed over one that still has content, so the old target has to go
    // first.
    if (fs::exists(target, error)) {
        fs::remove_all(target, error);
        if (error) {
            co_return fail(fmt::format("Failed to replace existing skill: {}", error.message()));
        }
    }
    fs::rename(staging, target, error);
    if (error) {
        co_return fail(fmt::format("Failed to finish skill install: {}", error.message()));
    }
    TARN_CO_CHECK(record_install_metadata(
        context.paths, InstallRecord{slug, display_path(target), input.workspace_path,
                                     input.source_id, ref, skill.skill_path, hash.tree_hash}));
    co_return InstallCatalogSkillResult{
        true, fmt::format("Installed skill '{}' to {}", skill.name, display_path(target)),
        display_path(target), slug};
}

asio::awaitable<Result<SkillUpdateResultRaw>> update_installed(CatalogContext context,
                                                               InstalledUpdateInput input) {
    TARN_CO_TRY(folder, installed::resolve_allowed_installed_skill_dir(input.dir_path,
                                                                       input.workspace_path));
    TARN_CO_TRY(status, co_await compute_update_status(context, folder));
    if (!status.can_update) {
        co_return answer(false, status.reason, std::move(status));
    }
    if (!status.update_available) {
        co_return answer(true, "Skill is already up to date.", std::move(status));
    }
    // The status does not carry the source or the skill path, so the record is loaded again for
    // the second download.
    TARN_CO_TRY(metadata, load_installed_update_metadata(context.paths, display_path(folder)));
    if (!metadata) {
        co_return fail("This skill is local-only and cannot be updated automatically.");
    }
    auto source = metadata->github_source();
    if (!source) {
        co_return fail("This skill is missing source metadata for updates.");
    }
    const auto leaf = leaf_name(folder);
    if (!folder.has_parent_path()) {
        co_return fail("Failed to resolve installed skill parent directory.");
    }
    const auto parent = folder.parent_path();
    const auto staging =
        parent / fmt::format(".{}.update-{}", leaf, platform::random::new_uuid_v4());
    RemovedAtEnd cleanup{{github::tempfile_path("skill-update"), staging}};
    TARN_CO_TRY(root,
                co_await fetch_repo_to_path(context.runtime, std::move(*source), cleanup.paths[0]));
    TARN_CO_TRY(skill, locate_skill_in_repository(root, metadata->skill_path.value_or(".")));
    TARN_CO_CHECK(fresh_folder(staging, "Failed to reset update staging directory: ",
                               "Failed to create update staging directory: "));
    TARN_CO_CHECK(copy_skill_for_install(skill.skill_dir, staging));
    TARN_CO_TRY(hash, hash_skill_tree(staging));
    // The source can change between the check and this download. Comparing with the hash from the
    // check ensures that what gets installed is what was reported; a missing hash compares as
    // unequal and is refused too.
    if (hash.tree_hash != status.latest_tree_sha) {
        co_return fail(fmt::format("The downloaded skill does not match the version just checked "
                                   "(tree hash {} instead of {}); the installed skill was kept.",
                                   hash.tree_hash, status.latest_tree_sha.value_or("")));
    }
    const auto backup =
        parent / fmt::format(".{}.backup-{}", leaf, platform::random::new_uuid_v4());
    std::error_code error;
    // The old folder is moved aside and not deleted, so it can be moved back if the next rename
    // fails. The backup is a sibling as well, which keeps both moves plain renames.
    fs::rename(folder, backup, error);
    if (error) {
        co_return fail(
            fmt::format("Failed to stage existing skill for update: {}", error.message()));
    }
    fs::rename(staging, folder, error);
    if (error) {
        const auto cause = error.message();
        std::error_code restore_error;
        // A separate error code keeps both causes for the message. If this move fails too, the old
        // version remains under its backup name, which is not in the cleanup list.
        fs::rename(backup, folder, restore_error);
        if (restore_error) {
            co_return fail(fmt::format("Failed to finish update and restore the previous skill: "
                                       "{}; restore error: {}",
                                       cause, restore_error.message()));
        }
        co_return fail(fmt::format("Failed to finish skill update: {}", cause));
    }
    // The new version is already in place, so an error while deleting the backup does not fail the
    // update.
    fs::remove_all(backup, error);
    TARN_CO_CHECK(
        update_installed_tree_metadata(context.paths, display_path(folder), hash.tree_hash));
    // The status is computed afresh, with another download, so the answer describes the folder
    // after the swap and not the state that led to it.
    TARN_CO_TRY(after, co_await compute_update_status(context, folder));
    co_return answer(true, fmt::format("Updated skill '{}'.", metadata->name.value_or(leaf)),
                     std::move(after));
}

} // namespace tarn::skills::catalog
