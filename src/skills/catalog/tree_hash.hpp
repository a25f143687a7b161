#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"

// Fingerprints of skill folders and what differs between two of them.
namespace tarn::skills::catalog {

struct SkillTreeHash {
    // SHA-256 over "{path}\0{digest}\0" of every entry in key order.
    std::string tree_hash;
    // Relative path -> SHA-256 of a file's content, or "symlink" for a link. ".git" left out.
    std::map<std::string, std::string> file_digests;
};

Result<SkillTreeHash> hash_skill_tree(const std::filesystem::path& folder);

// "Modified {path}", "Removed {path}" and "Added {path}" lines in path order.
std::vector<std::string> diff_tree_files(const std::map<std::string, std::string>& installed,
                                         const std::map<std::string, std::string>& latest);

// Line by line "-installed" / "+latest" lines of the two SKILL.md texts, at most 120 and then
// "... diff truncated ..."; none when the files are identical.
Result<std::optional<std::string>> diff_skill_markdown(const std::filesystem::path& installed,
                                                       const std::filesystem::path& latest);

// A path below a skill folder as the catalog shows it: its text with invalid UTF-8 replaced
// and "/" between components.
std::string relative_path_text(const std::filesystem::path& path,
                               const std::filesystem::path& folder);

} // namespace tarn::skills::catalog
