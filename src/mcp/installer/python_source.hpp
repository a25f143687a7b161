#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

// Making a Python package runnable in its virtual environment from its source folder, without
// building it: building runs the package's own build backend or setup.py.
namespace tarn::mcp::installer {

// The requirements, refused when one could only be met by building something from source (a
// direct reference) or reads as an option of pip.
Status check_binary_requirements(const std::vector<std::string>& requirements);

// Puts the source folder (and its "src" folder when `package_dir` has one) on the interpreter's
// path through a .pth file in the environment's site-packages; `final_package_dir` is where the
// package will run from.
Status add_source_to_environment(const std::filesystem::path& venv,
                                 const std::filesystem::path& package_dir,
                                 const std::filesystem::path& final_package_dir);

// Refuses a script name that is not a plain file name ([A-Za-z0-9][A-Za-z0-9._-]*): the name
// comes from the repository and becomes a file of the environment's bin folder.
Status check_script_name(std::string_view name);

// Writes the console script `name` in the folder `bin`, calling `target` ("module:attribute",
// extras allowed), as pip would have. The file is created new, beneath `bin`: nothing in its
// place, a link least of all, is written through.
Status write_console_script(const std::filesystem::path& bin, const std::string& name,
                            const std::string& target);

} // namespace tarn::mcp::installer
