#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/result.hpp"

// Finding skills (folders holding a SKILL.md) inside a downloaded repository.
namespace tarn::skills::catalog {

struct LocatedSkill {
    std::filesystem::path skill_dir;
    std::string name;
    // Relative to the repository root with "/"; "." for the root.
    std::string skill_path;
};

struct DiscoveredSourceSkill {
    std::string name;
    std::string skill_path;
    std::string package_ref;
    Json raw_json;
};

// Every folder holding a file named "SKILL.md", ".git" left out, sorted component by component.
std::vector<std::filesystem::path> collect_skill_paths(const std::filesystem::path& root);

// The one skill a request names by path or name; without a request, the root skill or the
// only one.
Result<LocatedSkill> locate_skill_in_repository(const std::filesystem::path& root,
                                                const std::optional<std::string>& request);

// All skills in catalog order: the root skill first, then by lower-cased name and path.
Result<std::vector<DiscoveredSourceSkill>>
collect_source_skills_from_repo_root(const std::filesystem::path& root, std::string_view owner,
                                     std::string_view repo);

// ASCII letters lowered, digits kept, every other run one "-", no "-" at either end.
std::string normalize_skill_identifier(std::string_view text);

} // namespace tarn::skills::catalog
