#pragma once

#include <filesystem>

#include "platform/result.hpp"

namespace tarn::skills::installed {

// Hands the folder to the desktop's opener and waits for it.
Status open_skill_folder(const std::filesystem::path& folder);

} // namespace tarn::skills::installed
