/*
 * Reads and writes the skills_installed_metadata table, using dir_path as the key that finds a
 * single skill's row. Each public function that touches the table opens the skills database
 * itself, runs one statement and returns, so calls share no connection and no cached rows.
 * Installs and enable switches are upserts, so either may come first for a folder. The tree hash
 * update and the delete act only on a row that is already there.
 */
#include "skills/catalog/installed_store.hpp"
#include "platform/try.hpp"

#include <fmt/format.h>

#include "platform/random/uuid.hpp"
#include "platform/sqlite/values.hpp"
#include "platform/text/utf8.hpp"
#include "skills/catalog/store.hpp"

namespace tarn::skills::catalog {

namespace sqlite = platform::sqlite;

namespace {

// Binds an absent string as JSON null, so it stays apart from a present but empty one.
Json optional_json(const std::optional<std::string>& value) {
    return value ? Json(*value) : Json(nullptr);
}

} // namespace

// Checks presence only: an empty owner or repository string still yields a reference. source_ref
// is passed on as it is and may be absent.
std::optional<GithubSourceRef> InstalledUpdateMetadata::github_source() const {
    if (!source_owner || !source_repo) {
        return std::nullopt;
    }
    return GithubSourceRef{*source_owner, *source_repo, source_ref};
}

// Works for folders no catalog install has recorded. The inserted row names no source columns,
// while an existing row keeps its source, managed_by and install_mode.
Status set_installed_skill_enabled(const AppPaths& paths, std::string_view dir_path, bool enabled) {
    TARN_TRY(db, open_skills_db(paths));
    const auto now = iso_now();
    // A new id is generated on each call but lands only in a fresh row, because the conflict
    // branch below does not assign id. The one timestamp serves as both installed_at and
    // updated_at.
    const Json values[] = {Json(platform::random::new_uuid_v4()), Json(dir_path),
                           Json(enabled ? 1 : 0), Json(now)};
    // ON CONFLICT(dir_path) needs a unique constraint or index on that column; SQLite rejects the
    // statement without one.
    return sqlite::run_bound(
        db,
        "INSERT INTO skills_installed_metadata (id, dir_path, enabled, installed_at, updated_at, "
        "managed_by, install_mode) VALUES (?1, ?2, ?3, ?4, ?4, 'skills_hub', 'local') "
        "ON CONFLICT(dir_path) DO UPDATE SET enabled = excluded.enabled, updated_at = "
        "excluded.updated_at",
        values, "Failed to update installed skill state");
}

// An error means the database could not be opened or read; a success holding no value means no row
// has this dir_path.
Result<std::optional<InstalledUpdateMetadata>>
load_installed_update_metadata(const AppPaths& paths, std::string_view dir_path) {
    TARN_TRY(db, open_skills_db(paths));
    std::optional<InstalledUpdateMetadata> found;
    const Json values[] = {Json(dir_path)};
    TARN_CHECK(sqlite::for_each_row(
        db,
        "SELECT name, source_ref, source_owner, source_repo, skill_path, installed_tree_sha FROM "
        "skills_installed_metadata WHERE dir_path = ?1",
        values, "Failed to load installed skill update metadata",
        [&](const sqlite::RowReader& row) -> Status {
            // Filled by position, and the members share one type, so a changed member order in the
            // struct would mix up values here without a compile error.
            found = InstalledUpdateMetadata{
                row.text("name"),        row.text("source_ref"), row.text("source_owner"),
                row.text("source_repo"), row.text("skill_path"), row.text("installed_tree_sha")};
            return {};
        },
        1));
    return found;
}

Status record_install_metadata(const AppPaths& paths, const InstallRecord& record) {
    TARN_TRY(db, open_skills_db(paths));
    const auto now = iso_now();
    // A workspace of blanks counts as none: "  " records scope "personal", "/work/app" records
    // "project".
    const bool project =
        record.workspace && !platform::text::trim_unicode_whitespace(*record.workspace).empty();
    // The cleaned repository name goes into source_url, source_repo and package_ref alike, so the
    // three agree.
    const auto repo = record.source.clean_repo();
    // The order must match ?1 to ?13 below. For owner "acme", repository "tools" and path
    // "skills/pdf", package_ref becomes "acme/tools@skills/pdf".
    const Json values[] = {
        Json(platform::random::new_uuid_v4()),
        Json(record.name),
        Json(project ? "project" : "personal"),
        Json(record.dir_path),
        optional_json(record.source_id),
        optional_json(record.source.git_ref),
        Json(github_repo_url(record.source.owner, repo)),
        Json(record.source.owner),
        Json(repo),
        Json(record.skill_path),
        Json(fmt::format("{}/{}@{}", record.source.owner, repo, record.skill_path)),
        optional_json(record.tree_hash),
        Json(now),
    };
    // Installing over an existing row also turns a disabled skill back on and changes a "local"
    // row into a "copy" one.
    return sqlite::run_bound(
        db,
        "INSERT INTO skills_installed_metadata (id, name, scope, dir_path, source_id, source_ref, "
        "source_url, source_owner, source_repo, skill_path, package_ref, installed_tree_sha, "
        "installed_at, updated_at, enabled, managed_by, install_mode) VALUES (?1, ?2, ?3, ?4, ?5, "
        "?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?13, 1, 'skills_hub', 'copy') ON CONFLICT(dir_path) "
        "DO UPDATE SET name = excluded.name, scope = excluded.scope, source_id = "
        "excluded.source_id, source_ref = excluded.source_ref, source_url = excluded.source_url, "
        "source_owner = excluded.source_owner, source_repo = excluded.source_repo, skill_path = "
        "excluded.skill_path, package_ref = excluded.package_ref, installed_tree_sha = "
        "excluded.installed_tree_sha, updated_at = excluded.updated_at, enabled = 1, managed_by = "
        "'skills_hub', install_mode = 'copy'",
        values, "Failed to record installed skill metadata");
}

// A plain UPDATE: a dir_path without a row changes nothing, and no row is created for it.
Status update_installed_tree_metadata(const AppPaths& paths, std::string_view dir_path,
                                      std::string_view tree_hash) {
    TARN_TRY(db, open_skills_db(paths));
    // Here the path is bound last, as ?3, unlike in the upserts.
    const Json values[] = {Json(tree_hash), Json(iso_now()), Json(dir_path)};
    return sqlite::run_bound(db,
                             "UPDATE skills_installed_metadata SET installed_tree_sha = ?1, "
                             "updated_at = ?2 WHERE dir_path = ?3",
                             values, "Failed to update installed skill metadata");
}

// Removes the row only; the skill folder on disk is not touched here.
Status delete_installed_metadata(const AppPaths& paths, std::string_view dir_path) {
    TARN_TRY(db, open_skills_db(paths));
    const Json values[] = {Json(dir_path)};
    return sqlite::run_bound(db, "DELETE FROM skills_installed_metadata WHERE dir_path = ?1",
                             values, "Failed to delete installed skill metadata");
}

// Reads the whole table in one query, so a caller can look up many folders without opening the
// database for each.
Result<std::map<std::string, InstalledSkillMetadata>>
load_installed_metadata_by_dir(const AppPaths& paths) {
    TARN_TRY(db, open_skills_db(paths));
    std::map<std::string, InstalledSkillMetadata> rows;
    TARN_CHECK(sqlite::for_each_row(
        db,
        "SELECT dir_path, enabled, source_id, source_ref, source_url, source_owner, source_repo, "
        "skill_path, package_ref, installed_at, updated_at FROM skills_installed_metadata",
        {}, "Failed to load installed skill metadata", [&](const sqlite::RowReader& row) -> Status {
            // A null `enabled` counts as enabled. The text columns after it are assigned by
            // position, so their order must follow the struct.
            rows[row.text("dir_path").value_or("")] = InstalledSkillMetadata{
                row.integer("enabled").value_or(1) != 0,
                row.text("source_id"),
                row.text("source_ref"),
                row.text("source_url"),
                row.text("source_owner"),
                row.text("source_repo"),
                row.text("skill_path"),
                row.text("package_ref"),
                row.text("installed_at"),
                row.text("updated_at"),
            };
            return {};
        }));
    return rows;
}

} // namespace tarn::skills::catalog
