#include "skills/catalog/schema.hpp"

#include <fmt/format.h>

namespace tarn::skills::catalog {

const std::array<std::string_view, 6> kSkillsSchema = {
    R"(CREATE TABLE IF NOT EXISTS skills_catalog_sources (
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  name TEXT NOT NULL,
  label TEXT NOT NULL,
  base_url TEXT,
  repo_url TEXT,
  source_owner TEXT,
  source_repo TEXT,
  source_ref TEXT,
  enabled INTEGER NOT NULL DEFAULT 1,
  requires_auth INTEGER NOT NULL DEFAULT 0,
  auth_status TEXT NOT NULL DEFAULT 'none',
  last_skill_list_sync_at TEXT,
  last_sync_at TEXT,
  last_error TEXT,
  settings_json TEXT,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
))",
    R"(CREATE TABLE IF NOT EXISTS skills_source_skill_cache (
  id TEXT PRIMARY KEY,
  source_id TEXT NOT NULL REFERENCES skills_catalog_sources(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  skill_path TEXT NOT NULL,
  package_ref TEXT NOT NULL,
  first_seen_at TEXT NOT NULL,
  last_seen_at TEXT NOT NULL,
  raw_json TEXT,
  UNIQUE(source_id, skill_path)
))",
    R"(CREATE TABLE IF NOT EXISTS skills_catalog_entries (
  id TEXT PRIMARY KEY,
  provider TEXT NOT NULL,
  catalog_skill_id TEXT NOT NULL,
  name TEXT NOT NULL,
  description TEXT,
  source TEXT NOT NULL,
  source_owner TEXT,
  source_repo TEXT,
  skill_path TEXT,
  package_ref TEXT,
  detail_url TEXT,
  install_count INTEGER,
  tags_json TEXT,
  curated INTEGER NOT NULL DEFAULT 0,
  official INTEGER NOT NULL DEFAULT 0,
  verified INTEGER NOT NULL DEFAULT 0,
  audit_status TEXT,
  audit_summary_json TEXT,
  repo_summary_json TEXT,
  raw_json TEXT,
  first_seen_at TEXT NOT NULL,
  last_seen_at TEXT NOT NULL,
  last_refreshed_at TEXT
))",
    R"(CREATE TABLE IF NOT EXISTS skills_installed_metadata (
  id TEXT PRIMARY KEY,
  name TEXT,
  scope TEXT,
  dir_path TEXT NOT NULL UNIQUE,
  source_id TEXT,
  source_ref TEXT,
  source_url TEXT,
  source_owner TEXT,
  source_repo TEXT,
  skill_path TEXT,
  package_ref TEXT,
  installed_version_ref TEXT,
  installed_tree_sha TEXT,
  installed_commit_sha TEXT,
  installed_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  last_used_at TEXT,
  usage_count INTEGER NOT NULL DEFAULT 0,
  enabled INTEGER NOT NULL DEFAULT 1,
  managed_by TEXT,
  install_mode TEXT,
  catalog_entry_id TEXT,
  metadata_json TEXT
))",
    "CREATE INDEX IF NOT EXISTS idx_skills_source_skill_cache_source ON "
    "skills_source_skill_cache(source_id)",
    "CREATE INDEX IF NOT EXISTS idx_skills_installed_metadata_dir ON "
    "skills_installed_metadata(dir_path)",
};

Status ensure_catalog_tables(platform::sqlite::Connection& connection) {
    for (const auto statement : kSkillsSchema) {
        if (auto done = connection.execute_script(statement); !done) {
            return fail(fmt::format("Failed to ensure Skills Hub schema: {}", done.error()));
        }
    }
    return {};
}

} // namespace tarn::skills::catalog
