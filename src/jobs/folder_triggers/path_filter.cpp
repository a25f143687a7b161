#include "jobs/folder_triggers/path_filter.hpp"

#include <algorithm>

#include "platform/text/utf8.hpp"

namespace tarn::jobs::folder_triggers {

namespace {

// What the default patterns "**/NAME/**" match: a path with NAME as one of its folders.
bool below_ignored_folder(std::string_view path) {
    for (auto slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/')) {
        if (is_ignored_folder_name(path.substr(0, slash))) {
            return true;
        }
        path.remove_prefix(slash + 1);
    }
    return false;
}

std::vector<GlobRule> compile_all(const std::vector<std::string>& patterns) {
    std::vector<GlobRule> rules;
    rules.reserve(patterns.size());
    for (const auto& pattern : patterns) {
        rules.emplace_back(pattern);
    }
    return rules;
}

bool any_matches(const std::vector<GlobRule>& rules, std::u32string_view path) {
    return std::any_of(rules.begin(), rules.end(),
                       [&](const GlobRule& rule) { return rule.matches(path); });
}

} // namespace

bool is_ignored_folder_name(std::string_view name) {
    return name == ".git" || name == "node_modules" || name == ".vesk" || name == "dist" ||
           name == "build" || name == ".cache";
}

std::optional<std::string> relative_path(const std::filesystem::path& root,
                                         const std::filesystem::path& path) {
    const std::filesystem::path full = path.is_absolute() ? path : root / path;
    auto at = full.begin();
    for (const auto& root_part : root) {
        if (root_part.empty()) {
            continue;
        }
        while (at != full.end() && at->empty()) {
            ++at;
        }
        if (at == full.end() || *at != root_part) {
            return std::nullopt;
        }
        ++at;
    }
    std::string joined;
    for (; at != full.end(); ++at) {
        const auto& part = at->native();
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == ".." || at->has_root_directory() || part == "/") {
            return std::nullopt;
        }
        if (!joined.empty()) {
            joined.push_back('/');
        }
        joined += platform::text::replace_invalid_utf8(part);
    }
    if (joined.empty()) {
        return std::nullopt;
    }
    return joined;
}

PathFilter::PathFilter(const FolderChangedTrigger& trigger)
    : include_(compile_all(trigger.include)),
      exclude_(compile_all(trigger.exclude.value_or(std::vector<std::string>{}))) {}

bool PathFilter::matches(std::string_view relative) const {
    if (below_ignored_folder(relative)) {
        return false;
    }
    const std::u32string path = code_points(relative);
    return any_matches(include_, path) && !any_matches(exclude_, path);
}

} // namespace tarn::jobs::folder_triggers
