#include "shell_sessions/sandbox_refusal.hpp"

#include <algorithm>
#include <array>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "platform/text/lines.hpp"
#include "shell_sessions/access_guard.hpp"
#include "shell_sessions/host_confinement.hpp"

namespace tarn::shell_sessions {

namespace {

// The last one is how a write outside the grants fails in the private mount namespace, where the
// file it names may not exist yet.
constexpr std::string_view kReadOnly = "Read-only file system";
constexpr std::array<std::string_view, 3> kRefusals = {"Permission denied",
                                                       "Operation not permitted", kReadOnly};

constexpr std::string_view kQuotes = "'\"`";
constexpr std::string_view kTrailing = ":,;'\"`";

bool reports_refusal(std::string_view line) {
    return std::ranges::any_of(kRefusals, [&](std::string_view refusal) {
        return line.find(refusal) != std::string_view::npos;
    });
}

// The parts of a refusal line that may name a path: the fields between ": " ("cat: /a b: …"),
// quoted runs whole ("ls: cannot open directory '/a b'"), and the words between blanks with
// trailing punctuation dropped ("… denied: /a").
std::vector<std::string_view> named_paths(std::string_view line) {
    std::vector<std::string_view> paths;
    for (std::size_t start = 0; start < line.size();) {
        const auto end = std::min(line.find(": ", start), line.size());
        if (const auto field = line.substr(start, end - start);
            field.find('/') != std::string_view::npos) {
            paths.push_back(field);
        }
        start = end + 2;
    }
    std::size_t at = 0;
    while (at < line.size()) {
        const char c = line[at];
        if (c == ' ' || c == '\t') {
            ++at;
            continue;
        }
        std::string_view word;
        if (kQuotes.find(c) != std::string_view::npos) {
            const auto end = line.find(c, at + 1);
            if (end == std::string_view::npos) {
                break;
            }
            word = line.substr(at + 1, end - at - 1);
            at = end + 1;
        } else {
            const auto end = std::min(line.find_first_of(" \t", at), line.size());
            word = line.substr(at, end - at);
            at = end;
            while (!word.empty() && kTrailing.find(word.back()) != std::string_view::npos) {
                word.remove_suffix(1);
            }
        }
        if (word.find('/') != std::string_view::npos) {
            paths.push_back(word);
        }
    }
    return paths;
}

bool inside_any(const std::filesystem::path& path, const ConfinementRoots& grants) {
    return std::ranges::any_of(grants,
                               [&](const auto& grant) { return path_is_inside(path, grant.path); });
}

// What the refusal is about: the named path, or for a refused write the folder it would have
// made the file in.
std::optional<std::filesystem::path> existing_place(const std::filesystem::path& path,
                                                    bool refused_write) {
    std::error_code error;
    if (std::filesystem::exists(path, error)) {
        return path;
    }
    if (refused_write && std::filesystem::is_directory(path.parent_path(), error)) {
        return path.parent_path();
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> sandbox_refusal_note(std::string_view output,
                                                const std::filesystem::path& cwd,
                                                const ConfinementRoots& grants) {
    const auto standing = host_shell_standing_confinement();
    for (const auto line : platform::text::split_lines(output)) {
        if (!reports_refusal(line)) {
            continue;
        }
        for (const auto named : named_paths(line)) {
            const std::filesystem::path written(named);
            const auto named_path =
                normalize_shell_access_path(written.is_absolute() ? written : cwd / written);
            const auto path =
                named_path
                    ? existing_place(*named_path, line.find(kReadOnly) != std::string_view::npos)
                    : std::nullopt;
            std::error_code error;
            if (!path || inside_any(*path, grants) || inside_any(*path, standing.grants) ||
                std::ranges::any_of(standing.withheld, [&](const auto& withheld) {
                    return path_is_inside(*path, withheld);
                })) {
                continue;
            }
            const auto folder =
                std::filesystem::is_directory(*path, error) ? *path : path->parent_path();
            return fmt::format("The sandbox kept this command out of {}; to allow it, add that "
                               "folder to the project folder's Additional folders or to Allowed "
                               "Folders in Settings → Security.",
                               folder.string());
        }
    }
    return std::nullopt;
}

} // namespace tarn::shell_sessions
