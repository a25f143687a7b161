#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/result.hpp"

namespace tarn::skills::catalog {

// Copies a skill folder into `destination` for an install: ".git" left out, at most 1,000 files
// and 25 MiB, links kept out of the copy and refused when they point outside the folder. What
// was written before a failure stays for the caller to remove.
Status copy_skill_for_install(const std::filesystem::path& source,
                              const std::filesystem::path& destination);

// "{n} B", "{n} KB" or "{n.n} MB".
std::string size_text(std::uint64_t bytes);

} // namespace tarn::skills::catalog
