#include "github/install_paths.hpp"

#include <system_error>

#include <fmt/format.h>

#include "platform/random/uuid.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::github {

namespace fs = std::filesystem;

std::string sanitize_slug(std::string_view text) {
    std::string slug;
    bool after_kept = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool kept = std::isalnum(c) != 0 && c < 128;
        if (kept || c == '-' || c == '_') {
            slug += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
            after_kept = true;
            continue;
        }
        // A multi-byte character counts once: its continuation bytes add nothing.
        if ((c & 0xC0) == 0x80) {
            continue;
        }
        if (after_kept) {
            slug += '-';
        }
        after_kept = false;
    }
    const auto first = slug.find_first_not_of('-');
    if (first == std::string::npos) {
        return {};
    }
    return slug.substr(first, slug.find_last_not_of('-') - first + 1);
}

fs::path tempfile_path(std::string_view label) {
    return fs::temp_directory_path() / fmt::format("{}-{}", label, platform::random::new_uuid_v4());
}

namespace {

std::optional<fs::path> home_directory() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || platform::text::trim(home).empty()) {
        return std::nullopt;
    }
    return fs::path(std::string(platform::text::trim(home)));
}

} // namespace

Result<fs::path> resolve_skill_root(const std::optional<std::string>& workspace) {
    if (workspace && !platform::text::trim(*workspace).empty()) {
        return fs::path(*workspace) / ".agents" / "skills";
    }
    auto home = home_directory();
    if (!home) {
        return fail("Cannot determine home directory");
    }
    return *home / ".agents" / "skills";
}

std::string path_text(const fs::path& path) {
    return platform::text::replace_invalid_utf8(path.native());
}

Status copy_path_for_install(const fs::path& source, const fs::path& destination) {
    std::error_code error;
    if (source.lexically_normal() == destination.lexically_normal()) {
        return {};
    }
    if (fs::is_regular_file(source, error)) {
        if (!source.has_filename()) {
            return fail("invalid source path");
        }
        fs::copy_file(source, destination / source.filename(), fs::copy_options::overwrite_existing,
                      error);
        if (error) {
            return fail(
                fmt::format("failed to copy file {:?}: {}", path_text(source), error.message()));
        }
        return {};
    }
    // Entries the walk cannot read are left out.
    std::error_code walk_error;
    fs::recursive_directory_iterator walk(source, fs::directory_options::skip_permission_denied,
                                          walk_error);
    for (; !walk_error && walk != fs::recursive_directory_iterator(); walk.increment(walk_error)) {
        const auto relative = walk->path().lexically_relative(source);
        bool in_git = false;
        for (const auto& part : relative) {
            in_git = in_git || part == ".git";
        }
        if (in_git) {
            if (walk->is_directory(error) && !walk->is_symlink(error)) {
                walk.disable_recursion_pending();
            }
            continue;
        }
        const auto target = destination / relative;
        if (walk->is_directory(error) && !walk->is_symlink(error)) {
            fs::create_directories(target, error);
            if (error) {
                return fail(
                    fmt::format("failed to create {}: {}", path_text(target), error.message()));
            }
            continue;
        }
        fs::create_directories(target.parent_path(), error);
        if (error) {
            return fail(fmt::format("failed to prepare {}: {}", path_text(target.parent_path()),
                                    error.message()));
        }
        fs::copy_file(walk->path(), target, fs::copy_options::overwrite_existing, error);
        if (error) {
            return fail(
                fmt::format("failed to copy {}: {}", path_text(walk->path()), error.message()));
        }
    }
    return {};
}

fs::path resolve_installed_package_path(const fs::path& install_dir, const fs::path& source_root,
                                        const std::optional<fs::path>& package_dir) {
    if (!package_dir) {
        return install_dir;
    }
    const auto relative =
        package_dir->lexically_normal().lexically_relative(source_root.lexically_normal());
    if (relative.empty() || relative == "." || *relative.begin() == "..") {
        return install_dir;
    }
    return install_dir / relative;
}

} // namespace tarn::github
