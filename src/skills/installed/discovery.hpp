#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "platform/shell/paths.hpp"
#include "skills/catalog/installed_store.hpp"
#include "skills/installed/records.hpp"

// Finding the installed skills: folders directly inside a skill root that hold a UTF-8 SKILL.md.
namespace tarn::skills::installed {

// A missing root gives no skills; folders in name order, links and hidden folders left out, and
// so is a folder whose SKILL.md is a link, no regular file, not UTF-8 or larger than 1 MiB.
Result<std::vector<InstalledSkillRaw>>
read_installed_skills_from_root(const std::filesystem::path& root, std::string_view source);

// Each skill whose dirPath has a row takes its flag and source fields.
void apply_installed_metadata(std::vector<InstalledSkillRaw>& skills,
                              const std::map<std::string, catalog::InstalledSkillMetadata>& rows);

// The personal skills, then the workspace's, with their stored metadata.
Result<std::vector<InstalledSkillRaw>>
list_installed_skills(const platform::shell::AppPaths& paths,
                      const std::optional<std::string>& workspace);

} // namespace tarn::skills::installed
