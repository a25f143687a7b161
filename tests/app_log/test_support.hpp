#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tarn::app_log::test_support {

std::string read_file(const std::filesystem::path& path);
// The file's lines without their line feeds.
std::vector<std::string> read_lines(const std::filesystem::path& path);

} // namespace tarn::app_log::test_support
