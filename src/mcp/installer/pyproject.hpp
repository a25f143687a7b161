#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the installer reads of a Python package's pyproject.toml: the [project] table's name,
// description and dependencies, and its scripts, as a [project.scripts] table or an inline
// `scripts = {…}` in [project]. Only the TOML forms those use are read (bare or quoted keys,
// basic and literal strings, arrays and inline tables of strings over several lines, comments);
// other tables are passed over.
namespace tarn::mcp::installer {

struct PyProject {
    std::optional<std::string> name;
    std::optional<std::string> description;
    // Sorted by bytes; none when the file names no scripts table.
    std::optional<std::vector<std::string>> scripts;
    // What each script runs, "module:attribute", by script name.
    std::map<std::string, std::string> script_targets;
    // The requirement texts of [project] dependencies, as written.
    std::vector<std::string> dependencies;
};

// None when a table header is not closed.
std::optional<PyProject> read_pyproject(std::string_view text);

} // namespace tarn::mcp::installer
