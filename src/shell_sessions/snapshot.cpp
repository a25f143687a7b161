/*
 * Lists the regular files under the writable roots with size and modification time, and compares
 * two such listings. The words of the command first decide which of the normally skipped
 * directories are walked; then the roots are resolved and reduced to the outermost ones, and each
 * is walked into one shared map. Both listings must be taken with the same folder, roots and
 * command, because these determine the keys and which files are seen.
 */
#include "shell_sessions/snapshot.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "platform/text/ascii.hpp"
#include "policies/mount/paths.hpp"
#include "shell_sessions/command_words.hpp"

namespace tarn::shell_sessions {

namespace {

namespace fs = std::filesystem;

// Gives the spelling from the list, so "Node_Modules" and "node_modules" end up as the same entry
// in the included set.
std::optional<std::string> pruned_name(std::string_view piece) {
    const std::string lowered = platform::text::ascii_lower(piece);
    for (const auto name : kPrunedDirectoryNames) {
        if (lowered == name) {
            return std::string(name);
        }
    }
    return std::nullopt;
}

std::string key_text(const fs::path& path) {
    std::string text = policies::mount::path_text(path);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// With the writable roots /w/a/b, /w and /x, the sort puts /w and /x first; /w/a/b is then found
// to lie in /w and dropped, leaving two walks.
std::vector<fs::path> snapshot_roots(const fs::path& base, const AccessRoots& roots) {
    std::vector<fs::path> candidates;
    for (const auto& root : roots) {
        if (!root.read_write) {
            continue;
        }
        if (auto normalized = normalize_snapshot_root(fs::path(platform::text::trim(root.path)))) {
            candidates.push_back(std::move(*normalized));
        }
    }
    // Also reached when writable roots were given but none of them exists.
    if (candidates.empty()) {
        candidates.push_back(base);
    }
    // Outer folders have fewer components and must come first, since each candidate is compared
    // only with those already kept. In another order a nested root would be kept and its files
    // walked twice.
    std::stable_sort(
        candidates.begin(), candidates.end(), [](const fs::path& a, const fs::path& b) {
            const auto a_parts = std::distance(a.begin(), a.end());
            const auto b_parts = std::distance(b.begin(), b.end());
            if (a_parts != b_parts) {
                return a_parts < b_parts;
            }
            return policies::mount::path_text(a).size() < policies::mount::path_text(b).size();
        });
    std::vector<fs::path> kept;
    for (auto& candidate : candidates) {
        const bool nested = std::any_of(kept.begin(), kept.end(), [&](const fs::path& outer) {
            return policies::mount::path_starts_with(candidate, outer);
        });
        if (!nested) {
            kept.push_back(std::move(candidate));
        }
    }
    return kept;
}

// Adds to the caller's map, so the file limit counts the files of all roots together.
Status walk_root(const fs::path& root, const fs::path& base,
                 const std::set<std::string>& included_pruned, FileSnapshot& snapshot) {
    std::error_code error;
    fs::recursive_directory_iterator walk(root, fs::directory_options::skip_permission_denied,
                                          error);
    const bool keyed_by_base = root == base;
    // A root that cannot be opened ends the loop at once and adds nothing, without failing the
    // listing.
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        const auto& entry = *walk;
        std::error_code type_error;
        // Looks at the entry itself and not at a link's target, so links count neither as
        // directories nor as regular files and are left out.
        const auto status = entry.symlink_status(type_error);
        if (type_error) {
            continue;
        }
        if (status.type() == fs::file_type::directory) {
            const auto name = pruned_name(policies::mount::path_text(entry.path().filename()));
            if (name && !included_pruned.contains(*name)) {
                // Keeps the iterator from entering this directory; the walk goes on with its
                // siblings.
                walk.disable_recursion_pending();
            }
            continue;
        }
        if (status.type() != fs::file_type::regular) {
            continue;
        }
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) != 0) {
            return fail(fmt::format("{}: {}", policies::mount::path_text(entry.path()),
                                    std::strerror(errno)));
        }
        // Tested before the insertion, so exactly 100,000 files still pass and the next one fails
        // the listing.
        if (snapshot.size() == kSnapshotFilesLimit) {
            return fail(fmt::format("More than {} files to compare", kSnapshotFilesLimit));
        }
        // For the base /w, the file /w/src/a.c gets the key "src/a.c" when the root is /w; under
        // another root /x, the file /x/src/a.c keeps its full path.
        const auto relative = entry.path().lexically_relative(root);
        const std::string key = key_text(keyed_by_base ? relative : root / relative);
        WorkspaceFileSnapshotEntry record;
        record.size = static_cast<std::uint64_t>(info.st_size);
        // A time before the epoch keeps 0, because the cast to unsigned would wrap it to a huge
        // value.
        if (info.st_mtim.tv_sec >= 0) {
            record.modified_ns = static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1'000'000'000u +
                                 static_cast<std::uint64_t>(info.st_mtim.tv_nsec);
        }
        snapshot.insert_or_assign(key, record);
    }
    return {};
}

} // namespace

// The word "web/dist/app.js" is cut into "web", "dist" and "app.js", so "dist" is included and
// will be walked.
std::set<std::string> shell_snapshot_included_pruned_dirs(std::string_view command) {
    std::set<std::string> included;
    for (const auto& word : split_shell_words(command)) {
        std::size_t from = 0;
        // After a trailing separator `from` equals the size; the piece is then empty, matches no
        // name, and the loop ends.
        while (from <= word.size()) {
            const auto stop = word.find_first_of("/\\", from);
            const auto end = stop == std::string::npos ? word.size() : stop;
            if (auto name = pruned_name(std::string_view(word).substr(from, end - from))) {
                included.insert(std::move(*name));
            }
            if (stop == std::string::npos) {
                break;
            }
            from = stop + 1;
        }
    }
    return included;
}

std::optional<fs::path> normalize_snapshot_root(const fs::path& path) {
    if (path.empty()) {
        return std::nullopt;
    }
    std::error_code error;
    if (auto canonical = fs::canonical(path, error); !error) {
        return canonical;
    }
    // A dangling link is such a case: it has no canonical form, but the link itself is there.
    if (fs::exists(fs::symlink_status(path, error))) {
        return path;
    }
    return std::nullopt;
}

Result<FileSnapshot>
collect_shell_file_change_snapshot_with_includes(const fs::path& cwd, const AccessRoots& roots,
                                                 const std::set<std::string>& included_pruned) {
    // Resolved in the same way as the roots, so that the comparison in walk_root recognises the
    // working directory even when it was given through a link.
    const fs::path base = normalize_snapshot_root(cwd).value_or(cwd);
    FileSnapshot snapshot;
    for (const auto& root : snapshot_roots(base, roots)) {
        if (auto walked = walk_root(root, base, included_pruned, snapshot); !walked) {
            return fail(std::move(walked.error()));
        }
    }
    return snapshot;
}

Result<FileSnapshot> collect_shell_file_change_snapshot_for_command(const fs::path& cwd,
                                                                    const AccessRoots& roots,
                                                                    std::string_view command) {
    return collect_shell_file_change_snapshot_with_includes(
        cwd, roots, shell_snapshot_included_pruned_dirs(command));
}

std::vector<std::string> collect_changed_shell_snapshot_files(const FileSnapshot& before,
                                                              const FileSnapshot& after) {
    std::vector<std::string> changed;
    for (const auto& [key, entry] : after) {
        auto found = before.find(key);
        // A different size or a different modification time is enough; the contents are not read.
        if (found == before.end() || found->second != entry) {
            changed.push_back(key);
        }
    }
    for (const auto& [key, entry] : before) {
        if (!after.contains(key)) {
            changed.push_back(key);
        }
    }
    // Sorting before the cut makes the kept part predictable: of 250 changed keys, the first 200
    // in byte order remain.
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    if (changed.size() > kChangedFilesLimit) {
        changed.resize(kChangedFilesLimit);
    }
    return changed;
}

} // namespace tarn::shell_sessions
