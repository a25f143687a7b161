/*
 * Remembers which folders each launch could write and answers whether a path lies in one. Launches
 * are reduced to normalised absolute paths and kept in one locked, process-wide list. A query
 * normalises its path the same way, then asks the launches until one could write it.
 */
#include "platform/sandbox/agent_writable.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <system_error>

namespace tarn::platform::sandbox {

namespace fs = std::filesystem;

namespace {

struct Launch {
    std::vector<fs::path> writable;
    std::vector<fs::path> kept_read_only;

    bool operator==(const Launch&) const = default;
};

struct Launches {
    std::mutex mutex;
    // Each distinct set once, so the list stays as short as the configurations used.
    std::vector<Launch> noted;
};

Launches& launches() {
    static Launches noted;
    return noted;
}

fs::path without_trailing_slash(fs::path path) {
    // Normalising keeps a trailing slash as an empty last component. Dropping it gives /a/b/ the
    // depth of /a/b, 3 components with the root instead of 4; the root itself stays as it is.
    path = path.lexically_normal();
    if (!path.has_filename() && path.has_parent_path() && path != path.root_path()) {
        path = path.parent_path();
    }
    return path;
}

std::optional<fs::path> absolute_path(const fs::path& path) {
    std::error_code error;
    auto made = fs::absolute(path, error);
    if (error) {
        return std::nullopt;
    }
    return without_trailing_slash(std::move(made));
}

std::vector<fs::path> absolute_all(const std::vector<fs::path>& paths) {
    std::vector<fs::path> made;
    for (const auto& path : paths) {
        if (auto one = absolute_path(path)) {
            made.push_back(std::move(*one));
        }
    }
    // Sorted and without repeats, the same grants given in another order compare equal and are
    // noted once.
    std::ranges::sort(made);
    made.erase(std::unique(made.begin(), made.end()), made.end());
    return made;
}

// How many components deep the nearest of `places` holding `path` is; none when none does.
std::optional<std::size_t> nearest(const fs::path& path, const std::vector<fs::path>& places) {
    std::optional<std::size_t> depth;
    for (const auto& place : places) {
        const auto relative = path.lexically_relative(place);
        // Compares whole components: from /a/b, the path /a/b/c gives c and /a/b itself gives a
        // dot, both inside, while /a/bc gives ../bc, outside.
        if (!relative.empty() && *relative.begin() != "..") {
            const auto size = static_cast<std::size_t>(std::distance(place.begin(), place.end()));
            depth = std::max(depth.value_or(0), size);
        }
    }
    return depth;
}

bool writable_in(const Launch& launch, const fs::path& path) {
    const auto writable = nearest(path, launch.writable);
    const auto kept = nearest(path, launch.kept_read_only);
    // With /home writable and /home/k read-only, /home/k/f finds depths 2 and 3 and is not
    // writable. A tie goes to writable.
    return writable && (!kept || *writable >= *kept);
}

} // namespace

void note_agent_writable(const std::vector<fs::path>& writable,
                         const std::vector<fs::path>& kept_read_only) {
    Launch launch{absolute_all(writable), absolute_all(kept_read_only)};
    if (launch.writable.empty()) {
        return;
    }
    auto& all = launches();
    const std::lock_guard lock(all.mutex);
    if (std::ranges::find(all.noted, launch) == all.noted.end()) {
        all.noted.push_back(std::move(launch));
    }
}

bool agent_writable(const fs::path& path) {
    const auto named = absolute_path(path);
    if (!named) {
        // A path that cannot be made absolute counts as writable, the cautious answer.
        return true;
    }
    std::error_code error;
    // Follows links in the part that exists, so the path need not exist in full; on an error only
    // the name is judged.
    fs::path real = without_trailing_slash(fs::weakly_canonical(*named, error));
    if (error) {
        real = *named;
    }
    auto& all = launches();
    const std::lock_guard lock(all.mutex);
    return std::ranges::any_of(all.noted, [&](const Launch& launch) {
        return writable_in(launch, *named) || writable_in(launch, real);
    });
}

} // namespace tarn::platform::sandbox
