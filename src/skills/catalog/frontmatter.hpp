#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.hpp"

// The name and description at the head of a SKILL.md.
namespace tarn::skills::catalog {

struct SkillFrontmatter {
    std::string name;
    std::string description;
};

// The "name:" and "description:" lines of a leading "---" block, quotes stripped; the fallback
// name and an empty description where they are missing. No YAML beyond that.
SkillFrontmatter parse_skill_frontmatter(std::string_view text, std::string_view fallback_name);

// The first 64 KiB of the file as text, invalid UTF-8 replaced.
// Error: "Failed to read SKILL.md: {cause}".
Result<std::string> read_skill_head(const std::filesystem::path& file);

// The text split at line feeds, a carriage return before each dropped; no empty last line for a
// final line feed.
std::vector<std::string_view> split_skill_lines(std::string_view text);

} // namespace tarn::skills::catalog
