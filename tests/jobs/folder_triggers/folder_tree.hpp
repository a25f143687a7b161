#pragma once

#include <filesystem>
#include <string>

#include "jobs/folder_triggers/records.hpp"

namespace tarn::jobs::testing {

// Writes `content` to `root/relative`, creating the folders on the way.
void write_file(const std::filesystem::path& root, const std::string& relative,
                const std::string& content = "x");

// A task watching `root` for every kind of change of every file.
folder_triggers::FolderTask task_on(const std::filesystem::path& root, const std::string& id = "t");

} // namespace tarn::jobs::testing
