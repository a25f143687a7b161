#pragma once

#include <filesystem>

#include "platform/result.hpp"
#include "skills/installed/records.hpp"

// Skill folders in transport form: read any folder holding a SKILL.md, write one as a new
// personal skill.
namespace tarn::skills::installed {

// At most 48 text contents of 16,000 characters, 80,000 bytes in all; the embedded playbook
// snapshot apart, none when it is a link or larger than 1 MiB. Links are listed, never followed.
Result<ImportedSkillBundleRaw> read_skill_bundle_from_root(const std::filesystem::path& folder);

// A new folder in the personal root named after the skill (with "-2", "-3" … when taken); no
// file can land outside it.
Result<SkillBundleWriteResult> write_bundle_to_personal_library(const SkillBundleInput& bundle);

} // namespace tarn::skills::installed
