#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "platform/shell/paths.hpp"
#include "platform/sqlite/connection.hpp"
#include "platform/sqlite/row_reader.hpp"
#include "skills/catalog/locator.hpp"
#include "skills/catalog/records.hpp"

// The catalog's four tables in the application database: sources, their skill caches, search
// entries and installed-skill metadata. Every call that opens the store makes sure they exist.
namespace tarn::skills::catalog {

using platform::sqlite::Connection;

// A new connection (5 s busy timeout, foreign keys on) with the tables ensured.
// Errors: those of opening the database, "Failed to ensure Skills Hub schema: {}".
Result<Connection> open_skills_db(const platform::shell::AppPaths& paths);

// Now in UTC with three fractional digits and "Z".
std::string iso_now();

// Never fails: unreadable columns take their fallbacks.
SkillCatalogSourceRaw source_from_row(const platform::sqlite::RowReader& row);

// Error: "Skill source was not found.", "Failed to load skill source: {}".
Result<SkillCatalogSourceRaw> load_source_by_id(Connection& db, std::string_view id);

// Stored sources by label (case-insensitive), owner, repository.
// Error: "Failed to load skill catalog sources: {}".
Result<std::vector<SkillCatalogSourceRaw>> load_stored_sources(Connection& db);

// Error: "Failed to load cached source skills: {}".
Result<std::vector<SourceSkillNameRaw>> load_cached_source_skills(Connection& db,
                                                                  std::string_view source_id);

// The source's cache becomes exactly `skills`; paths seen before keep their first-seen time.
Status replace_source_skill_cache(Connection& db, std::string_view source_id,
                                  const std::vector<DiscoveredSourceSkill>& skills,
                                  std::string_view now);

// Inserts or refreshes one row per entry. Error: "Failed to cache catalog search result: {}".
Status cache_catalog_entries(Connection& db, const std::vector<SkillCatalogEntryRaw>& entries,
                             std::string_view now);

} // namespace tarn::skills::catalog
