/*
 * Lists the skill sources and keeps the user's GitHub sources in step with the skills found in
 * their repositories. Built-in sources are made in code on each call, while custom ones are
 * database rows. save_source and refresh_source_skills first await the repository listing, then
 * open the database, write the source's state and its skill cache, and answer through read_back,
 * so the caller gets what was stored and not what was passed in.
 */
#include "skills/catalog/sources.hpp"
#include "platform/try.hpp"

#include <fmt/format.h>

#include "github/repo_ref.hpp"
#include "platform/random/uuid.hpp"
#include "platform/sqlite/values.hpp"
#include "platform/text/utf8.hpp"
#include "product/endpoints.hpp"
#include "skills/catalog/provider_keys.hpp"
#include "skills/catalog/remote.hpp"
#include "skills/catalog/search_results.hpp"
#include "skills/catalog/source_ref.hpp"
#include "skills/catalog/store.hpp"

namespace tarn::skills::catalog {

namespace asio = boost::asio;
namespace sqlite = platform::sqlite;
using platform::text::trim_unicode_whitespace;

namespace {

SkillCatalogSourceRaw builtin(std::string id, std::string kind, std::string name, std::string label,
                              std::string auth, std::optional<std::string> base_url,
                              bool requires_auth) {
    SkillCatalogSourceRaw source;
    source.id = std::move(id);
    source.kind = std::move(kind);
    source.name = std::move(name);
    source.label = std::move(label);
    source.auth_status = std::move(auth);
    source.base_url = std::move(base_url);
    source.requires_auth = requires_auth;
    return source;
}

// `last_error` is the outcome of the current call and is kept apart from the error stored in the
// source record. An id without a row makes the whole answer fail.
Result<SourceSkillsResult> read_back(Connection& db, const std::string& id, bool refreshed,
                                     std::optional<std::string> last_error) {
    TARN_TRY(source, load_source_by_id(db, id));
    TARN_TRY(skills, load_cached_source_skills(db, id));
    return SourceSkillsResult{std::move(source), std::move(skills), refreshed,
                              std::move(last_error)};
}

} // namespace

std::vector<SkillCatalogSourceRaw> builtin_sources() {
    const std::string name(product::kSkillsDirectoryName);
    const std::string web = product::endpoint_url(product::kSkillsDirectory);
    // The order is part of the contract with list_sources, which reaches the API entry by its
    // position.
    return {
        builtin("skills-sh-public", std::string(kPublicProvider), name + " public search", name,
                "none", web, false),
        builtin("skills-sh-api", std::string(kKeyedProvider), name + " API", name + " API",
                "missing", web + "/api/v1", true),
        builtin("github-direct", "github_direct", "GitHub direct install", "GitHub", "none",
                fmt::format("https://{}", github::kGithubWebHost), false),
        builtin("local-filesystem", "local_filesystem", "Local filesystem", "Installed", "none",
                std::nullopt, false),
    };
}

// The context is copied into the coroutine but holds references, so the paths and the runtime must
// outlive the awaited call. The same goes for the other coroutines here.
asio::awaitable<Result<std::vector<SkillCatalogSourceRaw>>> list_sources(CatalogContext context) {
    TARN_CO_TRY(db, open_skills_db(context.paths));
    auto sources = builtin_sources();
    const auto has_key =
        co_await context.runtime.run_blocking([] { return has_api_key(kKeyedProvider); });
    // A lookup that fails counts like an absent key: the API source stays "missing" and the list
    // is still returned.
    if (has_key && *has_key) {
        // Index 1 is the API entry of builtin_sources; inserting a source before it would mark the
        // wrong one.
        sources[1].auth_status = "configured";
    }
    TARN_CO_TRY(stored, load_stored_sources(db));
    sources.insert(sources.end(), stored.begin(), stored.end());
    co_return sources;
}

asio::awaitable<Result<SourceSkillsResult>> save_source(CatalogContext context,
                                                        SaveCatalogSourceInput input) {
    TARN_CO_TRY(ref, parse_github_source_input(input.repo, input.source_ref));
    // A blank label counts as absent and falls back to the repository name.
    const std::string label = input.label && !trim_unicode_whitespace(*input.label).empty()
                                  ? std::string(trim_unicode_whitespace(*input.label))
                                  : ref.clean_repo();
    // A given id that is already stored updates that source through the upsert below; a blank or
    // absent id creates a new one.
    const std::string id = input.id && !trim_unicode_whitespace(*input.id).empty()
                               ? std::string(trim_unicode_whitespace(*input.id))
                               : platform::random::new_uuid_v4();
    // The listing takes its ref by move, so it gets a copy; `ref` is still needed for the column
    // values.
    GithubSourceRef listed = ref;
    TARN_CO_TRY(skills, co_await fetch_github_source_skills(context.runtime, std::move(listed)));
    // One timestamp, taken after the listing, goes to both the source row and its cached skills,
    // so they show the same moment.
    const auto now = iso_now();
    TARN_CO_TRY(db, open_skills_db(context.paths));
    const auto repo = ref.clean_repo();
    // The order must match ?1 to ?9 in the statement. The last value is used three times, for both
    // sync times and updated_at.
    const Json values[] = {
        Json(id),
        Json(fmt::format("{}/{}", ref.owner, repo)),
        Json(label),
        Json(github_repo_url(ref.owner, repo)),
        Json(ref.owner),
        Json(repo),
        ref.git_ref ? Json(*ref.git_ref) : Json(nullptr),
        Json(input.enabled.value_or(true) ? 1 : 0),
        Json(now),
    };
    // On a conflict the columns not named in the update, such as kind, auth_status and
    // settings_json, keep their stored values, while an earlier last_error is cleared.
    TARN_CO_CHECK(sqlite::run_bound(
        db,
        "INSERT INTO skills_catalog_sources (id, kind, name, label, repo_url, source_owner, "
        "source_repo, source_ref, enabled, requires_auth, auth_status, last_skill_list_sync_at, "
        "last_sync_at, last_error, settings_json, updated_at) VALUES (?1, 'github_custom', ?2, ?3, "
        "?4, ?5, ?6, ?7, ?8, 0, 'none', ?9, ?9, NULL, '{}', ?9) ON CONFLICT(id) DO UPDATE SET "
        "name = excluded.name, label = excluded.label, repo_url = excluded.repo_url, source_owner "
        "= excluded.source_owner, source_repo = excluded.source_repo, source_ref = "
        "excluded.source_ref, enabled = excluded.enabled, last_skill_list_sync_at = "
        "excluded.last_skill_list_sync_at, last_sync_at = excluded.last_sync_at, updated_at = "
        "excluded.updated_at, last_error = NULL",
        values, "Failed to save skill source"));
    TARN_CO_CHECK(replace_source_skill_cache(db, id, skills, now));
    co_return read_back(db, id, true, std::nullopt);
}

Status remove_source(const platform::shell::AppPaths& paths, const std::string& source_id) {
    TARN_TRY(db, open_skills_db(paths));
    TARN_TRY(source, load_source_by_id(db, source_id));
    // source_from_row reads a missing kind as "github_custom", so such a row can be removed too.
    if (source.kind != "github_custom") {
        return fail("Only custom GitHub sources can be removed.");
    }
    const Json values[] = {Json(source_id)};
    return sqlite::run_bound(db, "DELETE FROM skills_catalog_sources WHERE id = ?1", values,
                             "Failed to remove skill source");
}

// Answers from the database alone. The stored last_error goes along, so a caller can tell that the
// latest refresh failed. builtin_sources stores nothing, so a built-in id is not found unless a
// row was saved under it.
Result<SourceSkillsResult> list_source_skills(const platform::shell::AppPaths& paths,
                                              const std::string& source_id) {
    TARN_TRY(db, open_skills_db(paths));
    TARN_TRY(source, load_source_by_id(db, source_id));
    return read_back(db, source_id, false, source.last_error);
}

asio::awaitable<Result<SourceSkillsResult>> refresh_source_skills(CatalogContext context,
                                                                  std::string source_id) {
    GithubSourceRef ref;
    {
        TARN_CO_TRY(db, open_skills_db(context.paths));
        TARN_CO_TRY(source, load_source_by_id(db, source_id));
        if (!source.source_owner) {
            co_return fail("Source is missing a GitHub owner.");
        }
        if (!source.source_repo) {
            co_return fail("Source is missing a GitHub repo.");
        }
        ref = {*source.source_owner, *source.source_repo, source.source_ref};
    }
    // Kept as a result and not unwrapped, because a failed listing must still reach the code below
    // that records it.
    auto listed = co_await fetch_github_source_skills(context.runtime, std::move(ref));
    TARN_CO_TRY(db, open_skills_db(context.paths));
    const auto now = iso_now();
    if (listed) {
        // The cache is replaced before the source row is updated, so last_skill_list_sync_at moves
        // only once the new skills are stored.
        TARN_CO_CHECK(replace_source_skill_cache(db, source_id, *listed, now));
        const Json values[] = {Json(now), Json(source_id)};
        TARN_CO_CHECK(sqlite::run_bound(
            db,
            "UPDATE skills_catalog_sources SET last_skill_list_sync_at = ?1, last_sync_at = ?1, "
            "updated_at = ?1, last_error = NULL WHERE id = ?2",
            values, "Failed to update skill source refresh state"));
        co_return read_back(db, source_id, true, std::nullopt);
    }
    // Only last_sync_at, updated_at and last_error change here. last_skill_list_sync_at keeps the
    // time of the last good listing, which is the age of the cached skills in the answer.
    const Json values[] = {Json(now), Json(listed.error()), Json(source_id)};
    TARN_CO_CHECK(sqlite::run_bound(db,
                                    "UPDATE skills_catalog_sources SET last_sync_at = ?1, "
                                    "updated_at = ?1, last_error = ?2 WHERE id = ?3",
                                    values, "Failed to record skill source refresh error"));
    // The call succeeds with `refreshed` false and the listing's message. If the source was
    // removed during the await, the update matched no row and read_back reports it as not found.
    co_return read_back(db, source_id, false, listed.error());
}

} // namespace tarn::skills::catalog
