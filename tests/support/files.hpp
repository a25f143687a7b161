#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarn::testing {

// The whole file as bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// The file's lines without their line feeds.
std::vector<std::string> read_lines(const std::filesystem::path& path);

// Replaces the file's bytes, creating missing parent folders first.
void write_file(const std::filesystem::path& path, std::string_view bytes);

} // namespace tarn::testing
