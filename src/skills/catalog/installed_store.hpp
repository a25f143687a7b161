#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "platform/shell/paths.hpp"
#include "skills/catalog/source_ref.hpp"

// The rows of skills_installed_metadata, one per installed skill folder, keyed by the folder's
// display path.
namespace tarn::skills::catalog {

using platform::shell::AppPaths;

struct InstalledSkillMetadata {
    bool enabled = true;
    std::optional<std::string> source_id;
    std::optional<std::string> source_ref;
    std::optional<std::string> source_url;
    std::optional<std::string> source_owner;
    std::optional<std::string> source_repo;
    std::optional<std::string> skill_path;
    std::optional<std::string> package_ref;
    std::optional<std::string> installed_at;
    std::optional<std::string> updated_at;
};

struct InstalledUpdateMetadata {
    std::optional<std::string> name;
    std::optional<std::string> source_ref;
    std::optional<std::string> source_owner;
    std::optional<std::string> source_repo;
    std::optional<std::string> skill_path;
    std::optional<std::string> installed_tree_sha;

    // The recorded repository; none without an owner and a repository.
    std::optional<GithubSourceRef> github_source() const;
};

// Inserts a "local" row or changes only `enabled` and `updated_at` of the existing one.
// Error: "Failed to update installed skill state: {}".
Status set_installed_skill_enabled(const AppPaths& paths, std::string_view dir_path, bool enabled);

Result<std::optional<InstalledUpdateMetadata>>
load_installed_update_metadata(const AppPaths& paths, std::string_view dir_path);

struct InstallRecord {
    std::string name;
    std::string dir_path;
    std::optional<std::string> workspace;
    std::optional<std::string> source_id;
    GithubSourceRef source;
    std::string skill_path;
    std::optional<std::string> tree_hash;
};

// Upserts the row of a catalog install, keeping an earlier row's id and installed_at.
// Error: "Failed to record installed skill metadata: {}".
Status record_install_metadata(const AppPaths& paths, const InstallRecord& record);

// Error: "Failed to update installed skill metadata: {}".
Status update_installed_tree_metadata(const AppPaths& paths, std::string_view dir_path,
                                      std::string_view tree_hash);

// Error: "Failed to delete installed skill metadata: {}".
Status delete_installed_metadata(const AppPaths& paths, std::string_view dir_path);

// Error: "Failed to load installed skill metadata: {}".
Result<std::map<std::string, InstalledSkillMetadata>>
load_installed_metadata_by_dir(const AppPaths& paths);

} // namespace tarn::skills::catalog
