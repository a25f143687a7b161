#pragma once

#include <filesystem>
#include <string_view>

#include "platform/result.hpp"

// Where the program's own files are. An install prefix holds the program in <prefix>/bin, its
// helpers and libraries in <prefix>/lib/vesk-tarn and its data in <prefix>/share/vesk-tarn. The
// build tree is laid out the same, its test programs in folders beside bin, so every program of
// a build finds the same files.
namespace tarn::platform::install {

enum class Area { Libraries, Data };

// The running program's own file, where /proc/self/exe leads.
const std::filesystem::path& program_file();

// The area's folder for the running program: beside the parent of the program's own folder.
std::filesystem::path area_dir(Area area);

// `path` when it is there. Error: "{what} is missing: {path} was not found. Reinstall Vesk Tarn."
Result<std::filesystem::path> existing_resource(std::filesystem::path path, std::string_view what);

// `relative` in `area` when it is there; errors as existing_resource.
Result<std::filesystem::path> find_resource(Area area, const std::filesystem::path& relative,
                                            std::string_view what);

} // namespace tarn::platform::install
