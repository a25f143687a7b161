/*
 * Makes a Python package runnable from its source folder by adding files to its virtual
 * environment, without running any of the package's code. Requirements and script names are
 * checked as text first; then a path file puts the source on the interpreter's import path, and a
 * small generated script calls the package's entry function. The environment must already exist
 * when the files are written. Paths are written for the final folder, while the files themselves
 * go into the working copy.
 */
#include "mcp/installer/python_source.hpp"

#include <fcntl.h>

#include <algorithm>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "github/install_paths.hpp"
#include "platform/fs/beneath.hpp"
#include "platform/fs/write_descriptor.hpp"
#include "platform/text/ascii.hpp"
#include "platform/try.hpp"

namespace tarn::mcp::installer {

namespace fs = std::filesystem;
using platform::text::trim;

namespace {

// Python's site module reads files ending in ".pth" in site-packages at startup and adds the
// folders they list to sys.path, so the suffix matters and the rest of the name does not.
constexpr const char* kSourcePathFile = "mcp_server_source.pth";

// ASCII letters, digits and underscore, with no digit first. Python also accepts other letters in
// names; those are refused here.
bool is_identifier(std::string_view word) {
    if (word.empty() || (word[0] >= '0' && word[0] <= '9')) {
        return false;
    }
    for (const char c : word) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !(c >= '0' && c <= '9') && c != '_') {
            return false;
        }
    }
    return true;
}

// Checks the pieces between dots one by one, so "", ".a", "a." and "a..b" all fail on an empty
// piece. On the last piece `dot` is npos and substr takes the rest.
bool is_dotted_name(std::string_view text) {
    while (true) {
        const auto dot = text.find('.');
        if (!is_identifier(text.substr(0, dot))) {
            return false;
        }
        if (dot == std::string_view::npos) {
            return true;
        }
        text.remove_prefix(dot + 1);
    }
}

Status write_text(const fs::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // Closed before the test, because buffered text may not reach the disk, and fail, until then.
    file.close();
    if (!file) {
        return fail(fmt::format("Failed to write {}", github::path_text(path)));
    }
    return {};
}

} // namespace

Status check_binary_requirements(const std::vector<std::string>& requirements) {
    for (const auto& requirement : requirements) {
        const auto text = trim(requirement);
        if (text.starts_with('-') || text.find('@') != std::string_view::npos) {
            return fail(fmt::format("Python MCP server dependency '{}' would be built from "
                                    "source, which runs code of its own: install again allowing "
                                    "the repository's scripts to run",
                                    requirement));
        }
    }
    return {};
}

Status add_source_to_environment(const fs::path& venv, const fs::path& package_dir,
                                 const fs::path& final_package_dir) {
    std::error_code error;
    // The folder name carries the Python version, as in "lib/python3.12", so it is searched for. A
    // missing "lib" makes the range empty and leads to the failure below.
    for (const auto& entry : fs::directory_iterator(venv / "lib", error)) {
        const auto site_packages = entry.path() / "site-packages";
        if (!entry.path().filename().string().starts_with("python") ||
            !fs::is_directory(site_packages, error)) {
            continue;
        }
        std::string lines = github::path_text(final_package_dir) + "\n";
        // The test looks at the working copy, the line names the final one: a package with "src"
        // moving to /srv/pkg gets the lines "/srv/pkg" and "/srv/pkg/src".
        if (fs::is_directory(package_dir / "src", error)) {
            lines += github::path_text(final_package_dir / "src") + "\n";
        }
        return write_text(site_packages / kSourcePathFile, lines);
    }
    return fail("Python virtual environment was created without site-packages");
}

Status check_script_name(std::string_view name) {
    const auto alphanumeric = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    const bool plain =
        !name.empty() && alphanumeric(name[0]) && std::ranges::all_of(name, [&](char c) {
            return alphanumeric(c) || c == '.' || c == '_' || c == '-';
        });
    if (!plain) {
        return fail(fmt::format("Python entry script '{}' is not a plain file name", name));
    }
    return {};
}

// Target "pkg.cli:App.run [extra]" is cut to "pkg.cli:App.run", then split into module "pkg.cli"
// and attribute "App.run". The script imports "App" from "pkg.cli" and passes the result of
// "App.run()" to sys.exit.
Status write_console_script(const fs::path& bin, const std::string& name,
                            const std::string& target) {
    TARN_CHECK(check_script_name(name));
    std::string_view reference = trim(target);
    if (const auto extras = reference.find('['); extras != std::string_view::npos) {
        reference = trim(reference.substr(0, extras));
    }
    const auto colon = reference.find(':');
    const auto module = trim(reference.substr(0, colon));
    const auto attribute =
        colon == std::string_view::npos ? std::string_view() : trim(reference.substr(colon + 1));
    // Both parts go unquoted into Python source, so nothing but dotted names may pass. A target
    // without a colon has an empty attribute and is refused here too.
    if (!is_dotted_name(module) || !is_dotted_name(attribute)) {
        return fail(fmt::format("Python entry script '{}' names '{}', which is not a function "
                                "of a module",
                                name, target));
    }
    // A from-import takes a single name, not a dotted one, so the first part is imported and the
    // rest is reached through it.
    const auto head = attribute.substr(0, attribute.find('.'));
    const auto shown = github::path_text(bin / name);
    // O_EXCL makes an existing file an error instead of overwriting it. No execute permission is
    // set, since the file is passed to the environment's interpreter as an argument.
    auto file =
        platform::fs::open_beneath(bin, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
    if (!file) {
        return fail(fmt::format("Failed to write {}: {}", shown, file.error().message()));
    }
    auto written = platform::fs::write_descriptor(
        file->get(),
        fmt::format("import sys\nfrom {} import {}\nsys.exit({}())\n", module, head, attribute));
    if (!written) {
        return fail(fmt::format("Failed to write {}: {}", shown, written.error()));
    }
    return {};
}

} // namespace tarn::mcp::installer
