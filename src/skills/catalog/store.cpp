/*
 * Reads and writes the catalog's tables: sources, the skills cached for each source, and entries
 * cached from searches. Callers get a connection from open_skills_db, which also ensures that the
 * tables exist, and pass it to the other functions. The write functions take the time as text, so
 * one iso_now value can stamp all the writes of an operation.
 */
#include "skills/catalog/store.hpp"
#include "platform/try.hpp"

#include <chrono>
#include <map>

#include <fmt/format.h>

#include "database/sessions/openers.hpp"
#include "platform/log/utc_time.hpp"
#include "platform/sqlite/transaction.hpp"
#include "platform/sqlite/values.hpp"
#include "skills/catalog/schema.hpp"

namespace tarn::skills::catalog {

namespace sqlite = platform::sqlite;

namespace {

// Shared by both source queries. source_from_row reads these columns by name, so a new record
// field needs a change in both places.
constexpr std::string_view kSourceColumns =
    "id, kind, name, label, base_url, repo_url, source_owner, source_repo, source_ref, enabled, "
    "requires_auth, auth_status, last_skill_list_sync_at, last_sync_at, last_error";

// Keeps absent and empty apart: none becomes null, while an empty string stays a string.
Json optional_json(const std::optional<std::string>& value) {
    return value ? Json(*value) : Json(nullptr);
}

} // namespace

// SQLite sets the busy timeout and foreign key enforcement per connection, so they are requested
// on each open. Another connection's lock is waited for up to five seconds before a statement
// fails.
Result<Connection> open_skills_db(const platform::shell::AppPaths& paths) {
    database::sessions::ConnectionOptions options;
    options.busy_timeout = std::chrono::seconds(5);
    options.create_if_missing = true;
    options.foreign_keys = true;
    TARN_TRY(db, database::sessions::open_app_connection(paths, options));
    TARN_CHECK(ensure_catalog_tables(db));
    return db;
}

std::string iso_now() {
    return platform::log::format_utc_millis(std::chrono::system_clock::now());
}

// Nulls in columns with a plain field get defaults: a missing enabled flag means enabled, a
// missing requires_auth means no key is needed. Columns with an optional field stay none, so
// "never synced" remains visible.
SkillCatalogSourceRaw source_from_row(const sqlite::RowReader& row) {
    SkillCatalogSourceRaw source;
    source.id = row.text("id").value_or("");
    source.kind = row.text("kind").value_or("github_custom");
    source.name = row.text("name").value_or("");
    source.label = row.text("label").value_or("");
    source.base_url = row.text("base_url");
    source.repo_url = row.text("repo_url");
    source.source_owner = row.text("source_owner");
    source.source_repo = row.text("source_repo");
    source.source_ref = row.text("source_ref");
    source.enabled = row.integer("enabled").value_or(1) != 0;
    source.requires_auth = row.integer("requires_auth").value_or(0) != 0;
    source.auth_status = row.text("auth_status").value_or("none");
    source.last_skill_list_sync_at = row.text("last_skill_list_sync_at");
    source.last_sync_at = row.text("last_sync_at");
    source.last_error = row.text("last_error");
    return source;
}

Result<SkillCatalogSourceRaw> load_source_by_id(Connection& db, std::string_view id) {
    // The row callback can return only a status, so the record leaves through `found`. Still being
    // empty after a query that worked means the id is unknown, which is reported as an error.
    std::optional<SkillCatalogSourceRaw> found;
    const Json values[] = {Json(id)};
    TARN_CHECK(sqlite::for_each_row(
        db, fmt::format("SELECT {} FROM skills_catalog_sources WHERE id = ?1", kSourceColumns),
        values, "Failed to load skill source",
        [&](const sqlite::RowReader& row) -> Status {
            found = source_from_row(row);
            return {};
        },
        1));
    if (!found) {
        return fail("Skill source was not found.");
    }
    return std::move(*found);
}

Result<std::vector<SkillCatalogSourceRaw>> load_stored_sources(Connection& db) {
    std::vector<SkillCatalogSourceRaw> sources;
    // NOCASE ignores the case of ASCII letters, so "alpha" sorts before "Beta"; owner and repo
    // settle equal labels.
    TARN_CHECK(sqlite::for_each_row(
        db,
        fmt::format("SELECT {} FROM skills_catalog_sources ORDER BY label COLLATE NOCASE ASC, "
                    "source_owner ASC, source_repo ASC",
                    kSourceColumns),
        {}, "Failed to load skill catalog sources", [&](const sqlite::RowReader& row) -> Status {
            sources.push_back(source_from_row(row));
            return {};
        }));
    return sources;
}

// A source without cached skills gives an empty list and not an error, and so does an unknown id.
// Callers that must tell them apart load the source first, as read_back does.
Result<std::vector<SourceSkillNameRaw>> load_cached_source_skills(Connection& db,
                                                                  std::string_view source_id) {
    std::vector<SourceSkillNameRaw> skills;
    const Json values[] = {Json(source_id)};
    TARN_CHECK(sqlite::for_each_row(
        db,
        "SELECT id, source_id, name, skill_path, package_ref, first_seen_at, last_seen_at FROM "
        "skills_source_skill_cache WHERE source_id = ?1 ORDER BY name COLLATE NOCASE ASC, "
        "skill_path ASC",
        values, "Failed to load cached source skills", [&](const sqlite::RowReader& row) -> Status {
            // The braces fill the record by field position, so reordering its fields would
            // silently mix up these strings.
            skills.push_back({row.text("id").value_or(""), row.text("source_id").value_or(""),
                              row.text("name").value_or(""), row.text("skill_path").value_or(""),
                              row.text("package_ref").value_or(""), row.text("first_seen_at"),
                              row.text("last_seen_at")});
            return {};
        }));
    return skills;
}

// Works in three steps: remember when each path was first seen, delete the source's rows, insert
// the new list. A skill first seen at T1 and listed again at T5 is stored with T1 and T5; a new
// one gets T5 twice. A skill missing from one listing loses its date and counts as new when it
// returns. An empty list clears the cache.
Status replace_source_skill_cache(Connection& db, std::string_view source_id,
                                  const std::vector<DiscoveredSourceSkill>& skills,
                                  std::string_view now) {
    std::map<std::string, std::string> first_seen;
    const Json id_value[] = {Json(source_id)};
    TARN_CHECK(sqlite::for_each_row(
        db, "SELECT skill_path, first_seen_at FROM skills_source_skill_cache WHERE source_id = ?1",
        id_value, "Failed to inspect existing source cache",
        [&](const sqlite::RowReader& row) -> Status {
            auto path = row.text("skill_path");
            auto seen = row.text("first_seen_at");
            // A row lacking either value is passed over; if its skill is listed again, it gets
            // `now` as its first date.
            if (path && seen) {
                first_seen[*path] = *seen;
            }
            return {};
        }));
    // Must follow the query above, since the first-seen dates exist only in these rows.
    TARN_CHECK(sqlite::run_bound(db, "DELETE FROM skills_source_skill_cache WHERE source_id = ?1",
                                 id_value, "Failed to refresh source cache"));
    for (const auto& skill : skills) {
        const auto earlier = first_seen.find(skill.skill_path);
        // The id joins source and path, as in "s1:skills/pdf", so two sources can hold the same
        // path without sharing an id.
        const Json values[] = {
            Json(fmt::format("{}:{}", source_id, skill.skill_path)),
            Json(source_id),
            Json(skill.name),
            Json(skill.skill_path),
            Json(skill.package_ref),
            Json(earlier != first_seen.end() ? earlier->second : std::string(now)),
            Json(now),
            Json(skill.raw_json.dump()),
        };
        TARN_CHECK(sqlite::run_bound(
            db,
            "INSERT INTO skills_source_skill_cache (id, source_id, name, skill_path, package_ref, "
            "first_seen_at, last_seen_at, raw_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
            values, "Failed to write source skill cache"));
    }
    return {};
}

Status cache_catalog_entries(Connection& db, const std::vector<SkillCatalogEntryRaw>& entries,
                             std::string_view now) {
    constexpr std::string_view kFailure = "Failed to cache catalog search result: ";
    // One transaction and one prepared statement, so a large answer costs one commit; a failing
    // entry still keeps the entries written before it.
    auto transaction = sqlite::Transaction::begin_immediate(db);
    if (!transaction) {
        return fail(fmt::format("{}{}", kFailure, transaction.error()));
    }
    // ?14 fills three time columns on insert. On a conflict first_seen_at is left out of the
    // update and keeps its old value, as do provider and catalog_skill_id.
    auto insert = db.prepare(
        "INSERT INTO skills_catalog_entries (id, provider, catalog_skill_id, name, description, "
        "source, source_owner, source_repo, skill_path, package_ref, detail_url, install_count, "
        "raw_json, first_seen_at, last_seen_at, last_refreshed_at) VALUES (?1, ?2, ?3, ?4, ?5, "
        "?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?14, ?14) ON CONFLICT(id) DO UPDATE SET "
        "name = excluded.name, description = excluded.description, source = excluded.source, "
        "source_owner = excluded.source_owner, source_repo = excluded.source_repo, skill_path "
        "= excluded.skill_path, package_ref = excluded.package_ref, detail_url = "
        "excluded.detail_url, install_count = excluded.install_count, raw_json = "
        "excluded.raw_json, last_seen_at = excluded.last_seen_at, last_refreshed_at = "
        "excluded.last_refreshed_at");
    if (!insert) {
        return fail(fmt::format("{}{}", kFailure, insert.error()));
    }
    for (const auto& entry : entries) {
        // The order must match ?1 to ?14. An absent install count is bound as null, so unknown
        // stays distinct from zero.
        const Json values[] = {
            Json(entry.id),
            Json(entry.provider),
            Json(entry.catalog_skill_id),
            Json(entry.name),
            optional_json(entry.description),
            Json(entry.source),
            Json(entry.source_owner),
            Json(entry.source_repo),
            optional_json(entry.skill_path),
            Json(entry.package_ref),
            optional_json(entry.detail_url),
            entry.install_count ? Json(*entry.install_count) : Json(nullptr),
            Json(entry.raw_json.dump()),
            Json(now),
        };
        // Each step runs only if the one before worked, so `written` holds the first error. The
        // reset is needed because SQLite refuses new bindings on a statement that has been stepped
        // and not reset.
        auto written = sqlite::bind_values(*insert, values);
        if (written) {
            written = sqlite::run_to_end(*insert);
        }
        if (written) {
            written = insert->reset();
        }
        // If the third of five entries fails, the commit stores the first two and the last two are
        // not tried. The commit's own result is dropped so that the entry's error is the one
        // reported.
        if (!written) {
            (void)transaction->commit();
            return fail(fmt::format("{}{}", kFailure, written.error()));
        }
    }
    // The entries become durable only here, so a failed commit fails the call even though each
    // insert worked. An empty list commits nothing and succeeds.
    auto committed = transaction->commit();
    if (!committed) {
        return fail(fmt::format("{}{}", kFailure, committed.error()));
    }
    return {};
}

} // namespace tarn::skills::catalog
