/*
 * Reads a skill out of a freshly downloaded repository, either to show it before installation or
 * to compare it with an installed copy. For showing, resolve_detail_source_ref settles which
 * repository and skill are meant, and fetch_skill_detail downloads it and fills the record through
 * read_detail. For comparing, compute_update_status hashes the installed folder, finds its
 * recorded source, downloads that and compares the tree hashes. Both downloads live in a temporary
 * folder owned by the coroutine, so everything returned has to be copied out of it first.
 */
#include "skills/catalog/detail.hpp"
#include "platform/fs/removed_at_end.hpp"
#include "platform/try.hpp"

#include <system_error>

#include <fmt/format.h>

#include "github/install_paths.hpp"
#include "platform/fs/read_file.hpp"
#include "platform/text/utf8.hpp"
#include "skills/catalog/detail_files.hpp"
#include "skills/catalog/frontmatter.hpp"
#include "skills/catalog/installed_store.hpp"
#include "skills/catalog/locator.hpp"
#include "skills/catalog/remote.hpp"
#include "skills/catalog/store.hpp"
#include "skills/catalog/tree_hash.hpp"
#include "skills/installed/roots.hpp"

namespace tarn::skills::catalog {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using platform::text::trim_unicode_whitespace;

namespace {

Result<SkillDetailRaw> read_detail(const fs::path& root, const GithubSourceRef& ref) {
    TARN_TRY(skill, locate_skill_in_repository(root, ref.skill_selector()));
    auto content = platform::fs::read_file(skill.skill_dir / "SKILL.md");
    if (!content) {
        return fail(fmt::format("Failed to read SKILL.md: {}", content.error()));
    }
    if (!platform::text::is_valid_utf8(*content)) {
        return fail("Failed to read SKILL.md: stream did not contain valid UTF-8");
    }
    // The skill's located name stands in when the frontmatter has none. The parsed fields are
    // strings of their own, so moving the content into the record further down does not disturb
    // them.
    const auto frontmatter = parse_skill_frontmatter(*content, skill.name);
    TARN_TRY(files, collect_detail_files(skill.skill_dir));
    const auto repo = ref.clean_repo();
    SkillDetailRaw detail;
    detail.name = frontmatter.name;
    detail.description = frontmatter.description;
    detail.source = fmt::format("{}/{}", ref.owner, repo);
    detail.source_owner = ref.owner;
    detail.source_repo = repo;
    detail.source_ref = ref.git_ref;
    detail.skill_path = skill.skill_path;
    // With owner "o", repository "r" and path "skills/pdf" this gives "o/r@skills/pdf".
    // requested_skill in the installer reads the path back from behind the last '@', so the two
    // must keep the same form.
    detail.package_ref = fmt::format("{}/{}@{}", ref.owner, repo, skill.skill_path);
    detail.skill_content = std::move(*content);
    detail.files = std::move(files.files);
    detail.truncated = files.truncated;
    return detail;
}

// Builds the answer for a skill that could not be compared. It sets neither can_update nor
// update_available nor any of the latest fields, and still reports the hash of the installed
// folder.
SkillUpdateStatusRaw unchecked_status(std::string current, bool managed, std::string reason,
                                      std::optional<std::string> recorded,
                                      std::optional<std::string> error) {
    SkillUpdateStatusRaw status;
    status.managed = managed;
    status.reason = std::move(reason);
    status.current_ref = std::move(recorded);
    status.current_tree_sha = std::move(current);
    status.error = std::move(error);
    return status;
}

} // namespace

Result<GithubSourceRef> resolve_detail_source_ref(const platform::shell::AppPaths& paths,
                                                  SourceDetailInput input) {
    GithubSourceRef ref;
    // A stored source wins over repo and package_ref when both kinds are given. An id of nothing
    // but whitespace counts as absent.
    if (input.source_id && !trim_unicode_whitespace(*input.source_id).empty()) {
        TARN_TRY(db, open_skills_db(paths));
        TARN_TRY(source, load_source_by_id(db, *input.source_id));
        if (!source.source_owner) {
            return fail("Source is missing a GitHub owner.");
        }
        if (!source.source_repo) {
            return fail("Source is missing a GitHub repo.");
        }
        ref = {*source.source_owner, *source.source_repo, source.source_ref};
    } else if (!input.repo && !input.package_ref) {
        return fail("A source or repository is required.");
    } else {
        TARN_TRY(parsed, parse_github_source_input(input.repo ? *input.repo : *input.package_ref,
                                                   input.source_ref));
        ref = std::move(parsed);
    }
    // The skill selection is added last, so it applies in the same way to a stored source and to a
    // parsed repository.
    return std::move(ref).with_skill(input.skill_path, input.skill_name, input.package_ref);
}

asio::awaitable<Result<SkillDetailRaw>> fetch_skill_detail(CatalogContext context,
                                                           GithubSourceRef ref) {
    // Declared before the fetch so that the folder outlives read_detail and is also cleared when a
    // later step returns early.
    const platform::fs::RemovedAtEnd download{{github::tempfile_path("skill-detail")}};
    // The fetch consumes its argument, while ref is still needed for reading the skill and for the
    // metadata request.
    GithubSourceRef fetched = ref;
    TARN_CO_TRY(
        root, co_await fetch_repo_to_path(context.runtime, std::move(fetched), download.paths[0]));
    TARN_CO_TRY(detail, read_detail(root, ref));
    std::string owner = ref.owner;
    std::string repo = ref.clean_repo();
    auto metadata =
        co_await fetch_github_repo_metadata(context.runtime, std::move(owner), std::move(repo));
    // Repository metadata is an extra: if that request fails, the detail is returned without it.
    if (metadata) {
        detail.repo_metadata = std::move(*metadata);
    }
    co_return detail;
}

asio::awaitable<Result<SkillUpdateStatusRaw>> compute_update_status(CatalogContext context,
                                                                    fs::path installed) {
    TARN_CO_TRY(current, hash_skill_tree(installed));
    // The record is looked up by display_path of the folder. The installer stores it under the
    // same form, and a change on one side would make installed skills look local-only.
    TARN_CO_TRY(metadata,
                load_installed_update_metadata(context.paths, installed::display_path(installed)));
    if (!metadata) {
        co_return unchecked_status(
            current.tree_hash, false,
            "Local-only skill. No source metadata is available for update checks.", std::nullopt,
            std::nullopt);
    }
    auto source = metadata->github_source();
    if (!source) {
        co_return unchecked_status(
            current.tree_hash, false,
            "This skill is missing GitHub source metadata for update checks.",
            metadata->installed_tree_sha, std::nullopt);
    }
    const platform::fs::RemovedAtEnd download{{github::tempfile_path("skill-update-status")}};
    auto root = co_await fetch_repo_to_path(context.runtime, std::move(*source), download.paths[0]);
    // Download, search and hash form a chain in which the first error is carried to the end. A
    // failure there becomes a status with an error text, not a failed Result, so the caller still
    // learns the installed hash. Errors from hashing the installed folder or loading its record do
    // fail the call.
    auto located = root ? locate_skill_in_repository(*root, metadata->skill_path.value_or("."))
                        : Result<LocatedSkill>(fail(root.error()));
    auto latest = located ? hash_skill_tree(located->skill_dir)
                          : Result<SkillTreeHash>(fail(located.error()));
    if (!latest) {
        co_return unchecked_status(current.tree_hash, true,
                                   "Could not check the recorded GitHub source.",
                                   metadata->installed_tree_sha, latest.error());
    }
    SkillUpdateStatusRaw status;
    status.managed = true;
    status.can_update = true;
    // The comparison uses the folder as it is now, not the hash recorded at installation. If hash
    // A was recorded, a local edit made it B and the source still gives A, an update is reported.
    status.update_available = latest->tree_hash != current.tree_hash;
    status.reason = status.update_available ? "Update available from the recorded GitHub source."
                                            : "Installed skill matches the recorded GitHub source.";
    status.current_ref = metadata->installed_tree_sha.value_or(current.tree_hash);
    status.latest_ref = latest->tree_hash;
    status.current_tree_sha = current.tree_hash;
    status.latest_tree_sha = latest->tree_hash;
    status.changed_files = diff_tree_files(current.file_digests, latest->file_digests);
    // The text diff is optional, and a failure to build it leaves the rest of the status intact.
    // Reading located here is valid because latest could not have succeeded without it.
    if (auto diff = diff_skill_markdown(installed, located->skill_dir); diff) {
        status.skill_diff = std::move(*diff);
    }
    co_return status;
}

} // namespace tarn::skills::catalog
