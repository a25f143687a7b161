/*
 * Installs one skill from a GitHub repository by staging it and then swapping it in. The outer
 * coroutine checks the input, works out the destination folder and refuses an occupied one before
 * any download starts. The inner coroutine then downloads the repository, finds the skill in it
 * and copies it to a staging folder beside the destination. Only when that has succeeded is an old
 * install removed and the staging folder renamed into place, so the order of these steps matters.
 */
#include "skills/github_install/install.hpp"
#include "platform/fs/removed_at_end.hpp"
#include "platform/try.hpp"

#include <system_error>

#include <fmt/format.h>

#include "github/archive_download.hpp"
#include "github/install_paths.hpp"
#include "github/repo_ref.hpp"
#include "platform/log/logger.hpp"
#include "platform/random/uuid.hpp"
#include "platform/text/utf8.hpp"
#include "skills/catalog/install_copy.hpp"
#include "skills/catalog/locator.hpp"
#include "skills/installed/roots.hpp"

namespace tarn::skills::github_install {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using platform::fs::RemovedAtEnd;
using platform::text::trim_unicode_whitespace;

namespace {

constexpr const char* kLogTarget = "vesk_tarn_lib::skill_install";

// Downloads, locates and copies the skill into `staging`.
asio::awaitable<Result<catalog::LocatedSkill>>
stage_skill(platform::runtime::Runtime& runtime, const github::GithubRepo& repo,
            const fs::path& download, const fs::path& staging, const InstallSkillInput& input) {
    // The reference parameters point into the caller's coroutine frame; they stay valid across
    // this wait because the caller awaits this coroutine at once.
    auto root = co_await github::fetch_repo_to_path(runtime, repo, download, input.token);
    if (!root) {
        co_return fail(fmt::format("Failed to fetch repository: {}", root.error()));
    }
    auto skill = catalog::locate_skill_in_repository(*root, input.skill_path);
    if (!skill) {
        co_return fail(fmt::format("Could not locate skill: {}", skill.error()));
    }
    std::error_code error;
    fs::create_directories(staging, error);
    if (error) {
        co_return fail(fmt::format("Failed to create destination directory: {}", error.message()));
    }
    auto copied = catalog::copy_skill_for_install(skill->skill_dir, staging);
    if (!copied) {
        co_return fail(fmt::format("Failed to install skill: {}", copied.error()));
    }
    co_return skill;
}

} // namespace

asio::awaitable<Result<InstallSkillResult>>
install_skill_from_github(platform::runtime::Runtime& runtime, InstallSkillInput input) {
    const auto repo = github::parse_github_repo(input.repo);
    if (!repo) {
        co_return fail(fmt::format("Invalid repo value. Use owner/repo or https://{}/owner/repo",
                                   github::kGithubWebHost));
    }
    // A blank path counts as none, so "  " gives nullopt, while any other value is passed on
    // untrimmed.
    const std::optional<std::string> workspace =
        input.workspace_path && !trim_unicode_whitespace(*input.workspace_path).empty()
            ? input.workspace_path
            : std::nullopt;
    TARN_CO_TRY(skills_root, github::resolve_skill_root(workspace));
    std::error_code error;
    fs::create_directories(skills_root, error);
    if (error) {
        co_return fail(fmt::format("Failed to create skills dir: {}", error.message()));
    }
    // A missing or blank name falls back to the repository's name; either one goes through the
    // same sanitizing.
    const auto slug = github::sanitize_slug(
        input.name && !trim_unicode_whitespace(*input.name).empty() ? *input.name : repo->name);
    // An empty slug would make the destination the skills root itself, and an overwrite would then
    // clear every skill in it.
    if (slug.empty()) {
        co_return fail("Install name is required.");
    }
    const auto destination = skills_root / slug;
    const auto shown = installed::display_path(destination);
    TARN_LOG_INFO(kLogTarget, "[skill-install] starting install for {}/{} into {} (skill_path={})",
                  repo->owner, repo->name, shown, input.skill_path.value_or("<auto>"));
    const bool overwrite = input.overwrite.value_or(false);
    // Checked before the download, so a refused install costs no network traffic.
    if (fs::exists(destination, error) && !overwrite) {
        co_return fail("A skill already exists at that path. Set overwrite=true to replace it.");
    }
    // Being in the same root as the destination lets a plain rename move it. The leading dot keeps
    // skill discovery from listing it, and the UUID keeps two installs of the same slug apart.
    const auto staging =
        skills_root / fmt::format(".{}.staging-{}", slug, platform::random::new_uuid_v4());
    // Declared before staging begins, so it goes out of scope on each return below, failed or not.
    // After a successful rename nothing is left at the staging path.
    RemovedAtEnd cleanup{{github::tempfile_path("skill-install"), staging}};
    auto staged = co_await stage_skill(runtime, *repo, cleanup.paths[0], staging, input);
    if (!staged) {
        // Logged before the return below moves the error text out.
        TARN_LOG_WARN(kLogTarget, "[skill-install] install failed for {}/{} into {}: {}",
                      repo->owner, repo->name, shown, staged.error());
        co_return fail(std::move(staged.error()));
    }
    // The new copy is complete by now. The old folder has to go first because a rename cannot
    // replace a directory that still has entries.
    if (fs::exists(destination, error)) {
        TARN_LOG_INFO(kLogTarget,
                      "[skill-install] clearing existing install at {} before overwrite", shown);
        fs::remove_all(destination, error);
        if (error) {
            co_return fail(
                fmt::format("Failed to clear existing skill directory: {}", error.message()));
        }
    }
    fs::rename(staging, destination, error);
    if (error) {
        co_return fail(fmt::format("Failed to install skill: {}", error.message()));
    }
    TARN_LOG_INFO(kLogTarget, "[skill-install] installed skill '{}' into {}", staged->name, shown);
    co_return InstallSkillResult{
        true, fmt::format("Installed skill '{}' to {}", staged->name, shown), shown};
}

} // namespace tarn::skills::github_install
