#include <system_error>

#include <fmt/format.h>

#include "platform/fs/path_resolver.hpp"
#include "platform/fs/sorted_entries.hpp"
#include "policies/mount/blocked.hpp"
#include "workspace/files/glob.hpp"
#include "workspace/files/glob_pattern.hpp"

namespace tarn::workspace::files {

namespace fs = std::filesystem;

namespace {

using platform::fs::sorted_entries;

class GlobWalk {
public:
    GlobWalk(const std::vector<GlobComponent>& components, const fs::path& base,
             const policies::mount::MountAllowlist& allowlist)
        : components_(components), base_(base), allowlist_(allowlist) {}

    void expand(const fs::path& folder, std::size_t index) {
        if (full()) {
            return;
        }
        const GlobComponent& component = components_[index];
        const bool last = index + 1 == components_.size();
        if (component.is_literal()) {
            const fs::path next = folder / component.text();
            std::error_code error;
            const auto type = fs::symlink_status(next, error).type();
            if (error || type == fs::file_type::not_found) {
                return;
            }
            if (last) {
                emit(next);
            } else if (type == fs::file_type::directory) {
                expand(next, index + 1);
            }
            return;
        }
        if (component.is_recursive()) {
            expand_recursive(folder, index, last);
            return;
        }
        for (const auto& entry : sorted_entries(folder)) {
            if (full()) {
                return;
            }
            if (!component.matches(entry.path.filename().string())) {
                continue;
            }
            if (last) {
                emit(entry.path);
            } else if (entry.is_directory()) {
                expand(entry.path, index + 1);
            }
        }
    }

    std::vector<std::string> take() { return std::move(found_); }

private:
    // "**" matches `folder` itself and every folder below it; last, it lists everything below.
    void expand_recursive(const fs::path& folder, std::size_t index, bool last) {
        if (!last) {
            expand(folder, index + 1);
        }
        for (const auto& entry : sorted_entries(folder)) {
            if (full()) {
                return;
            }
            if (last) {
                emit(entry.path);
            }
            if (entry.is_directory()) {
                expand_recursive(entry.path, index, last);
            }
        }
    }

    bool full() const { return found_.size() >= kGlobResultLimit; }

    void emit(const fs::path& path) {
        if (policies::mount::is_path_blocked_by_policy(path_text(path), allowlist_)) {
            return;
        }
        const auto relative = platform::fs::relative_below(path, base_);
        if (!relative || relative->empty()) {
            return;
        }
        for (const auto& part : *relative) {
            if (part == "..") {
                return;
            }
        }
        found_.push_back(path_text(*relative));
    }

    const std::vector<GlobComponent>& components_;
    const fs::path& base_;
    const policies::mount::MountAllowlist& allowlist_;
    std::vector<std::string> found_;
};

} // namespace

Result<std::vector<std::string>>
collect_glob_results(const std::string& full_pattern, const fs::path& base,
                     const policies::mount::MountAllowlist& allowlist) {
    auto components = compile_glob(full_pattern);
    if (!components) {
        return fail(fmt::format("Invalid glob pattern: {}", components.error()));
    }
    if (components->empty()) {
        return std::vector<std::string>();
    }
    GlobWalk walk(*components, base, allowlist);
    walk.expand(full_pattern.starts_with('/') ? fs::path("/") : fs::path("."), 0);
    return walk.take();
}

} // namespace tarn::workspace::files
