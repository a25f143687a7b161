/*
 * Copies a skill folder into a staging folder while enforcing limits on file count, total size and
 * where links may point. copy_skill_for_install walks the source, recreates folders and regular
 * files, and passes links to check_link, which resolves them and compares the result with the
 * canonical source. The first violation stops the copy with an error and leaves the files copied
 * so far for the caller to clear.
 */
#include "skills/catalog/install_copy.hpp"
#include "platform/try.hpp"

#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "platform/text/utf8.hpp"

namespace tarn::skills::catalog {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMaxFiles = 1'000;
constexpr std::uint64_t kMaxBytes = 25ull * 1024 * 1024;

std::string text_of(const fs::path& path) {
    return platform::text::replace_invalid_utf8(path.native());
}

// Compares whole path components, so "/a/bc" is not below "/a/b" although the text begins alike. A
// path equal to root counts as inside.
bool same_or_below(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (p == path.end() || *p != *r) {
            return false;
        }
    }
    return true;
}

bool has_git_component(const fs::path& relative) {
    for (const auto& part : relative) {
        if (part == ".git") {
            return true;
        }
    }
    return false;
}

Status check_link(const fs::path& link, const fs::path& canonical_source) {
    std::error_code error;
    const auto target = fs::read_symlink(link, error);
    if (error) {
        return fail(
            fmt::format("Failed to inspect symlink {}: {}", text_of(link), error.message()));
    }
    // A relative target is read from the folder that holds the link. From "docs/x" in the skill,
    // "../b.md" leads to "b.md" inside it, while "../../b.md" leads out and is refused.
    const auto base = link.has_parent_path() ? link.parent_path() : canonical_source;
    // canonical follows chains of links and removes ".." before the comparison. It also requires
    // the target to exist, so a broken link is refused here.
    const auto resolved = fs::canonical(target.is_absolute() ? target : base / target, error);
    if (error) {
        return fail(fmt::format("Failed to resolve symlink target for {}: {}", text_of(link),
                                error.message()));
    }
    if (!same_or_below(resolved, canonical_source)) {
        return fail(fmt::format(
            "Refusing to install symlink '{}' because it points outside the skill folder.",
            text_of(link)));
    }
    return {};
}

} // namespace

// Kilobytes are cut down to whole numbers and megabytes get one decimal: 1,536 gives "1 KB" and
// 27,000,000 gives "25.7 MB".
std::string size_text(std::uint64_t bytes) {
    if (bytes < 1024) {
        return fmt::format("{} B", bytes);
    }
    if (bytes < 1024 * 1024) {
        return fmt::format("{} KB", bytes / 1024);
    }
    return fmt::format("{:.1f} MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
}

Status copy_skill_for_install(const fs::path& source, const fs::path& destination) {
    std::error_code error;
    // Link targets come back in canonical form, so the source must be canonical as well; if the
    // source itself lay behind a link, targets inside it would otherwise look foreign.
    const auto canonical_source = fs::canonical(source, error);
    if (error) {
        return fail(fmt::format("Failed to resolve skill source path: {}", error.message()));
    }
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    fs::recursive_directory_iterator walk(source, fs::directory_options::skip_permission_denied,
                                          error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        const auto& path = walk->path();
        const auto relative = path.lexically_relative(source);
        // The walk still enters a .git folder, but everything below it has that component in its
        // relative path and is skipped, so it is neither copied nor counted.
        if (relative.empty() || has_git_component(relative)) {
            continue;
        }
        const auto target = destination / relative;
        std::error_code inspect_error;
        // Links must be seen as links here. Following them would send a link to a file into the
        // copy branch and past check_link.
        const auto status = fs::symlink_status(path, inspect_error);
        if (inspect_error) {
            return fail(
                fmt::format("Failed to inspect {}: {}", text_of(path), inspect_error.message()));
        }
        if (fs::is_directory(status)) {
            fs::create_directories(target, inspect_error);
            if (inspect_error) {
                return fail(fmt::format("Failed to create {}: {}", text_of(target),
                                        inspect_error.message()));
            }
        } else if (fs::is_regular_file(status)) {
            ++files;
            const auto size = fs::file_size(path, inspect_error);
            // The sum stops at the largest value instead of wrapping round to a small one. A
            // failed file_size also returns that largest value, so a file of unknown size is
            // refused as too large.
            bytes = size > std::numeric_limits<std::uint64_t>::max() - bytes
                        ? std::numeric_limits<std::uint64_t>::max()
                        : bytes + size;
            // Checked before copying, so the file that crosses a limit is not written. Exactly
            // 1,000 files or 26,214,400 bytes still pass.
            if (files > kMaxFiles || bytes > kMaxBytes) {
                return fail(fmt::format("Skill bundle is too large to install without manual "
                                        "review ({} files, {}).",
                                        files, size_text(bytes)));
            }
            fs::create_directories(target.parent_path(), inspect_error);
            if (inspect_error) {
                return fail(fmt::format("Failed to prepare {}: {}", text_of(target.parent_path()),
                                        inspect_error.message()));
            }
            fs::copy_file(path, target, fs::copy_options::overwrite_existing, inspect_error);
            if (inspect_error) {
                return fail(
                    fmt::format("Failed to copy {}: {}", text_of(path), inspect_error.message()));
            }
        } else if (fs::is_symlink(status)) {
            // A link that passes is not recreated in the destination; the check decides whether
            // the installation may go on.
            TARN_CHECK(check_link(path, canonical_source));
        }
    }
    return {};
}

} // namespace tarn::skills::catalog
