#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/result.hpp"
#include "skills/installed/records.hpp"

// Listing and reading the files of one installed skill, never outside its folder.
namespace tarn::skills::installed {

// Ends with one of the 26 known binary extensions, ignoring ASCII case.
bool is_known_binary_extension(std::string_view path);

// Whether the folder holds SKILL.md as a regular file, following links.
bool has_skill_file(const std::filesystem::path& folder);

// At most 512 entries in name order; ".vesk/source-playbook.json" and folders left out.
Result<SkillFileListRaw> list_skill_files_from_root(const std::filesystem::path& folder);

// The UTF-8 lines `start`..`end` (1-based) of one file below the folder, at most 64,000
// characters. A path that leaves the folder, by "..", an absolute form or a link, is refused.
Result<SkillFileReadRaw> read_skill_file_from_root(const std::filesystem::path& folder,
                                                   std::string_view path,
                                                   std::optional<std::uint64_t> start,
                                                   std::optional<std::uint64_t> end);

} // namespace tarn::skills::installed
