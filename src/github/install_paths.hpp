#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

// Names and places of what the GitHub installers write.
namespace tarn::github {

// ASCII letters (lowered), digits, "-" and "_" kept; every run of other characters one "-";
// no "-" at either end. May be empty.
std::string sanitize_slug(std::string_view text);

// The system temporary folder joined with "{label}-{uuid}"; creates nothing.
std::filesystem::path tempfile_path(std::string_view label);

// ".agents/skills" in the workspace when one is given, else in the home folder.
Result<std::filesystem::path> resolve_skill_root(const std::optional<std::string>& workspace);

// Copies a file into `destination`, or everything below a folder (".git" entries left out) to
// the same places below `destination`.
Status copy_path_for_install(const std::filesystem::path& source,
                             const std::filesystem::path& destination);

// The package folder found in `source_root` mapped onto its copy in `install_dir`.
std::filesystem::path
resolve_installed_package_path(const std::filesystem::path& install_dir,
                               const std::filesystem::path& source_root,
                               const std::optional<std::filesystem::path>& package_dir);

// The text of a path, bytes that are not UTF-8 replaced.
std::string path_text(const std::filesystem::path& path);

} // namespace tarn::github
