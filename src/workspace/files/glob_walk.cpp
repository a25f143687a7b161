#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "platform/fs/beneath.hpp"
#include "platform/fs/sorted_entries.hpp"
#include "policies/mount/blocked.hpp"
#include "policies/mount/kept_places.hpp"
#include "workspace/files/glob.hpp"
#include "workspace/files/glob_pattern.hpp"

namespace tarn::workspace::files {

namespace fs = std::filesystem;

namespace {

using platform::fs::UniqueFd;

// The folder `name` inside `folder`; a link, or a name that leaves it (".."), is not entered.
std::optional<UniqueFd> enter(const UniqueFd& folder, const std::string& name) {
    auto opened = platform::fs::open_beneath(folder.get(), name, O_PATH | O_DIRECTORY);
    if (!opened) {
        return std::nullopt;
    }
    return std::move(*opened);
}

// Folders are held by descriptors and paths are only built for the answer: what was listed is
// what is entered, whatever a name leads to meanwhile.
class GlobWalk {
public:
    GlobWalk(const std::vector<GlobComponent>& components, const fs::path& base,
             const policies::mount::MountAllowlist& allowlist)
        : components_(components), base_(base), allowlist_(allowlist), kept_(base) {}

    // Matches the components from `index` on inside `folder`, found at `relative` below the base.
    void expand(const UniqueFd& folder, const fs::path& relative, std::size_t index) {
        if (full()) {
            return;
        }
        const GlobComponent& component = components_[index];
        const bool last = index + 1 == components_.size();
        if (component.is_literal()) {
            struct stat info {};
            if (::fstatat(folder.get(), component.text().c_str(), &info, AT_SYMLINK_NOFOLLOW) !=
                0) {
                return;
            }
            if (last) {
                emit(relative / component.text());
            } else if (S_ISDIR(info.st_mode)) {
                descend(folder, component.text(), relative, index + 1);
            }
            return;
        }
        if (component.is_recursive()) {
            expand_recursive(folder, relative, index, last);
            return;
        }
        for (const auto& entry : platform::fs::sorted_entries_at(folder.get())) {
            if (full()) {
                return;
            }
            if (!component.matches(entry.name)) {
                continue;
            }
            if (last) {
                emit(relative / entry.name);
            } else if (entry.is_directory()) {
                descend(folder, entry.name, relative, index + 1);
            }
        }
    }

    std::vector<std::string> take() { return std::move(found_); }

private:
    void descend(const UniqueFd& folder, const std::string& name, const fs::path& relative,
                 std::size_t index) {
        if (auto inner = enter(folder, name)) {
            expand(*inner, relative / name, index);
        }
    }

    // "**" matches `folder` itself and every folder below it; last, it lists everything below.
    void expand_recursive(const UniqueFd& folder, const fs::path& relative, std::size_t index,
                          bool last) {
        if (!last) {
            expand(folder, relative, index + 1);
        }
        for (const auto& entry : platform::fs::sorted_entries_at(folder.get())) {
            if (full()) {
                return;
            }
            if (last) {
                emit(relative / entry.name);
            }
            if (entry.is_directory()) {
                if (auto inner = enter(folder, entry.name)) {
                    expand_recursive(*inner, relative / entry.name, index, last);
                }
            }
        }
    }

    bool full() const { return found_.size() >= kGlobResultLimit; }

    void emit(const fs::path& relative) {
        for (const auto& part : relative) {
            if (part == "..") {
                return;
            }
        }
        // Folders are entered and named as they really are, so the path is where it leads.
        const std::string path = path_text(base_ / relative);
        if (policies::mount::is_path_blocked_by_policy(path, allowlist_) || kept_.withholds(path)) {
            return;
        }
        found_.push_back(path_text(relative));
    }

    const std::vector<GlobComponent>& components_;
    const fs::path& base_;
    const policies::mount::MountAllowlist& allowlist_;
    const policies::mount::KeptPlaces kept_;
    std::vector<std::string> found_;
};

} // namespace

Result<std::vector<std::string>>
collect_glob_results(const std::string& pattern, const WorkspaceFile& base,
                     const policies::mount::MountAllowlist& allowlist) {
    const std::string full_pattern = fmt::format("{}/{}", path_text(base.real), pattern);
    if (auto checked = compile_glob(full_pattern); !checked) {
        return fail(fmt::format("Invalid glob pattern: {}", checked.error()));
    }
    // The walk starts in the base folder itself and matches only the pattern's own components,
    // which compile whenever the full pattern does.
    const auto components = compile_glob(pattern).value();
    auto folder = platform::fs::open_beneath(base.root.fd(), base.relative, O_PATH | O_DIRECTORY);
    if (components.empty() || !folder) {
        return std::vector<std::string>();
    }
    GlobWalk walk(components, base.real, allowlist);
    walk.expand(*folder, fs::path(), 0);
    return walk.take();
}

} // namespace tarn::workspace::files
