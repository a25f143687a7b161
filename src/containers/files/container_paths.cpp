#include "containers/files/container_paths.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "platform/text/utf8.hpp"

namespace tarn::containers::files {

namespace fs = std::filesystem;

namespace {

// The components that name something: no empty or "." parts; ".." is kept as it is.
std::vector<fs::path> named_parts(const fs::path& path) {
    std::vector<fs::path> parts;
    for (const auto& part : path) {
        if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
    }
    return parts;
}

// The part of `path` below `root`, "" when they are equal; none when it is not inside.
std::optional<fs::path> remainder_below(const fs::path& path, const fs::path& root) {
    const auto path_parts = named_parts(path);
    const auto root_parts = named_parts(root);
    if (path_parts.size() < root_parts.size() ||
        !std::equal(root_parts.begin(), root_parts.end(), path_parts.begin())) {
        return std::nullopt;
    }
    fs::path rest;
    for (auto part = path_parts.begin() + root_parts.size(); part != path_parts.end(); ++part) {
        rest /= *part;
    }
    return rest;
}

std::optional<std::string> rebased(const fs::path& path, const std::string& host,
                                   const std::string& container) {
    if (!fs::path(host).is_absolute()) {
        return std::nullopt;
    }
    const auto rest = remainder_below(path, fs::path(host));
    if (!rest) {
        return std::nullopt;
    }
    const fs::path mapped = rest->empty() ? fs::path(container) : fs::path(container) / *rest;
    return platform::text::replace_invalid_utf8(mapped.string());
}

} // namespace

std::string rebase_container_path(const std::string& path, const std::string& workspace_host,
                                  const std::vector<runtime::ContainerMount>& mounts) {
    const fs::path candidate(path);
    if (!candidate.is_absolute()) {
        return path;
    }
    if (auto mapped = rebased(candidate, workspace_host, runtime::kContainerWorkspace)) {
        return *mapped;
    }
    for (const auto& mount : mounts) {
        if (auto mapped = rebased(candidate, mount.host_path, mount.container_path)) {
            return *mapped;
        }
    }
    return path;
}

std::string quote_for_shell(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\"'\"'") : std::string(1, c);
    }
    return quoted + "'";
}

} // namespace tarn::containers::files
