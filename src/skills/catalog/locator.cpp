/*
 * Finds the folders holding a SKILL.md in a repository on disk and turns them into named skills
 * with root-relative paths. A request is tried as a path first; if that leads to no file, it is
 * compared with the paths, folder names and declared names of the collected skills, and the
 * matches are ranked. Both routes, and the listing of a whole repository, end in located_skill,
 * which reads the skill's head and settles its name. Nothing is cached, so each call walks the
 * tree again.
 */
#include "skills/catalog/locator.hpp"
#include "platform/try.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "platform/text/ascii.hpp"
#include "platform/text/utf8.hpp"
#include "skills/catalog/frontmatter.hpp"
#include "skills/installed/roots.hpp"

namespace tarn::skills::catalog {

namespace fs = std::filesystem;
using platform::text::trim_unicode_whitespace;

namespace {

// Compares whole components, so ".github" or "my.git" does not count.
bool has_git_component(const fs::path& path) {
    for (const auto& part : path) {
        if (part == ".git") {
            return true;
        }
    }
    return false;
}

// Orders by component instead of by the joined text: "a/b" sorts before "a-b", though "-" is a
// smaller character than "/".
bool component_less(const fs::path& a, const fs::path& b) {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](const fs::path& x, const fs::path& y) { return x.native() < y.native(); });
}

// Strips `root` from the front of `folder`, component by component, and fails if it is not a
// prefix. With root "/tmp/r", "/tmp/r/skills/pdf" gives "skills/pdf", "/tmp/r" gives ".", and
// "/tmp/r2" is refused. Nothing is resolved or normalised, so both paths must be spelled from the
// same base.
Result<std::string> relative_skill_path(const fs::path& root, const fs::path& folder) {
    auto r = root.begin();
    auto f = folder.begin();
    for (; r != root.end(); ++r, ++f) {
        if (f == folder.end() || *f != *r) {
            return fail("Failed to resolve skill path.");
        }
    }
    fs::path rest;
    for (; f != folder.end(); ++f) {
        rest /= *f;
    }
    const auto text = installed::display_path(rest);
    return text.empty() ? std::string(".") : text;
}

// A folder name that is not valid UTF-8 becomes empty, which keeps it out of names and messages.
std::string folder_name(const fs::path& folder) {
    const auto name = folder.filename().native();
    return platform::text::is_valid_utf8(name) ? name : std::string();
}

// Builds the list of choices for error messages. A folder that is not under `root` is left out
// instead of replacing the message with another error.
std::string options_text(const fs::path& root, const std::vector<fs::path>& folders) {
    std::vector<std::string> paths;
    for (const auto& folder : folders) {
        if (auto relative = relative_skill_path(root, folder)) {
            paths.push_back(*relative);
        }
    }
    return fmt::format("{}", fmt::join(paths, ", "));
}

// Expects `folder` to begin with `root` as spelled and to hold a readable SKILL.md; otherwise the
// error of the failing step is returned.
Result<LocatedSkill> located_skill(const fs::path& root, const fs::path& folder) {
    TARN_TRY(relative, relative_skill_path(root, folder));
    TARN_TRY(head, read_skill_head(folder / "SKILL.md"));
    auto name = folder_name(folder);
    auto parsed = parse_skill_frontmatter(head, name.empty() ? "skill" : name);
    return LocatedSkill{folder, std::move(parsed.name), std::move(relative)};
}

// Makes paths comparable for ranking: "/Skills/PDF/" becomes "skills/pdf".
std::string strip_slashes_lower(std::string_view text) {
    while (text.starts_with('/')) {
        text.remove_prefix(1);
    }
    while (text.ends_with('/')) {
        text.remove_suffix(1);
    }
    return platform::text::ascii_lower(text);
}

// Expects a lower-cased path. The slashes make it match whole folder names: "templates/x" and
// "a/templates/x" match, "my-templates/x" does not.
bool under_parked_folder(const std::string& path) {
    for (const char* folder : {"backups/", "planned-skills/", "templates/"}) {
        if (path.starts_with(folder) || path.find(std::string("/") + folder) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Lower is better, and the order of the tests decides. For the request "pdf", a folder "pdf" gets
// 0, "skills/pdf" 1, "skills/docs/pdf" 2 and "templates/pdf" 8.
unsigned match_rank(const std::string& relative, const std::string& request, bool folder_flag,
                    bool name_flag) {
    const auto path = strip_slashes_lower(relative);
    const auto wanted = strip_slashes_lower(trim_unicode_whitespace(request));
    if (path == wanted) {
        return 0;
    }
    if (path == "skills/" + wanted) {
        return 1;
    }
    // Catches direct children of skills/ whose spelling differs from the request: "PDF Tools"
    // still gives "skills/pdf-tools" rank 1.
    if (folder_flag && path.starts_with("skills/") &&
        std::count(path.begin(), path.end(), '/') == 1) {
        return 1;
    }
    // Must come before the flag tests below, or a parked copy with the right name would compete
    // with the live skill. An exact path has already returned 0.
    if (under_parked_folder(path)) {
        return 8;
    }
    if (folder_flag && path.starts_with("skills/")) {
        return 2;
    }
    if (name_flag && path.starts_with("skills/")) {
        return 3;
    }
    if (folder_flag) {
        return 4;
    }
    if (name_flag) {
        return 5;
    }
    // Reached when only the path's tail matched, as when "docs/pdf" is asked for:
    // "lib/skills/docs/pdf" gets 6, "lib/docs/pdf" gets 7.
    if (path.find("/skills/") != std::string::npos) {
        return 6;
    }
    return 7;
}

struct Candidate {
    fs::path folder;
    std::string relative;
    unsigned rank;
};

// Reads the head of each collected SKILL.md, since a declared name may differ from its folder's
// name. A head that cannot be read ends the search with that error.
Result<LocatedSkill> locate_by_identifier(const fs::path& root,
                                          const std::vector<fs::path>& folders,
                                          const std::string& request) {
    const auto normalized = normalize_skill_identifier(request);
    const std::string trimmed(trim_unicode_whitespace(request));
    std::vector<Candidate> candidates;
    for (const auto& folder : folders) {
        TARN_TRY(relative, relative_skill_path(root, folder));
        const auto name = folder_name(folder);
        TARN_TRY(head, read_skill_head(folder / "SKILL.md"));
        const auto parsed = parse_skill_frontmatter(head, name);
        const bool folder_flag = normalize_skill_identifier(name) == normalized;
        const bool name_flag = normalize_skill_identifier(parsed.name) == normalized;
        // The leading "/" makes the tail match start at a folder boundary, so "pdf" finds
        // "skills/pdf" but not "skills/mypdf" by this test.
        const bool matches = relative == trimmed || relative.ends_with("/" + trimmed) ||
                             name == trimmed || folder_flag || name_flag;
        if (matches) {
            candidates.push_back(
                {folder, relative, match_rank(relative, request, folder_flag, name_flag)});
        }
    }
    if (candidates.empty()) {
        return fail(fmt::format("skill_path '{}' not found. Available skill paths: {}", request,
                                options_text(root, folders)));
    }
    if (candidates.size() == 1) {
        return located_skill(root, candidates[0].folder);
    }
    // Rank decides first; depth and path order follow, so that equal ranks appear shallowest first
    // and in a stable order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) {
                         if (a.rank != b.rank) {
                             return a.rank < b.rank;
                         }
                         const auto depth_a = std::distance(a.folder.begin(), a.folder.end());
                         const auto depth_b = std::distance(b.folder.begin(), b.folder.end());
                         if (depth_a != depth_b) {
                             return depth_a < depth_b;
                         }
                         return component_less(a.folder, b.folder);
                     });
    // Only a strictly better rank picks a winner. Being less deep is not enough, and the request
    // is then answered with the choices.
    if (candidates[0].rank != candidates[1].rank) {
        return located_skill(root, candidates[0].folder);
    }
    std::vector<fs::path> tied;
    for (const auto& candidate : candidates) {
        tied.push_back(candidate.folder);
    }
    return fail(fmt::format("Multiple SKILL.md files match '{}'. Choose one of: {}", request,
                            options_text(root, tied)));
}

} // namespace

// "  PDF  Tools! " is trimmed, becomes "pdf-tools-" in the loop and ends as "pdf-tools". Text
// without ASCII letters or digits gives an empty string.
std::string normalize_skill_identifier(std::string_view text) {
    std::string out;
    bool in_run = false;
    for (const char c : trim_unicode_whitespace(text)) {
        // std::isalnum is undefined for negative values, which a plain char can hold. Bytes from
        // 128 up count as separators, so "café bar" gives "caf-bar".
        const auto u = static_cast<unsigned char>(c);
        if (u < 128 && std::isalnum(u) != 0) {
            out += static_cast<char>(std::tolower(u));
            in_run = false;
        } else if (!in_run) {
            out += '-';
            in_run = true;
        }
    }
    const auto first = out.find_first_not_of('-');
    if (first == std::string::npos) {
        return {};
    }
    return out.substr(first, out.find_last_not_of('-') - first + 1);
}

// Reports no errors: a root that cannot be opened gives an empty list, and an error during the
// walk ends it with the folders found so far.
std::vector<fs::path> collect_skill_paths(const fs::path& root) {
    std::vector<fs::path> folders;
    std::error_code error;
    // Without the follow_directory_symlink option, the walk does not descend into linked folders.
    fs::recursive_directory_iterator walk(root, fs::directory_options::skip_permission_denied,
                                          error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        if (walk->path().filename() == "SKILL.md") {
            const auto folder = walk->path().parent_path();
            // Tested relative to `root`, so a ".git" above the repository does not exclude
            // everything in it.
            if (!has_git_component(folder.lexically_relative(root))) {
                folders.push_back(folder);
            }
        }
    }
    // Directory iteration has no defined order; sorting keeps results and messages the same
    // between runs.
    std::sort(folders.begin(), folders.end(), component_less);
    return folders;
}

Result<LocatedSkill> locate_skill_in_repository(const fs::path& root,
                                                const std::optional<std::string>& request) {
    const auto folders = collect_skill_paths(root);
    // A blank request counts as none. A SKILL.md at the root then wins even if deeper folders hold
    // more skills.
    if (!request || trim_unicode_whitespace(*request).empty()) {
        std::error_code error;
        if (fs::exists(root / "SKILL.md", error)) {
            return located_skill(root, root);
        }
        if (folders.empty()) {
            return fail("No SKILL.md found in this repository.");
        }
        if (folders.size() == 1) {
            return located_skill(root, folders[0]);
        }
        return fail(fmt::format("Multiple SKILL.md files found. Choose one of: {}",
                                options_text(root, folders)));
    }
    std::error_code error;
    // Resolves links in the root too, because the containment test below compares it with a fully
    // resolved candidate.
    const auto canonical_root = fs::canonical(root, error);
    if (error) {
        return fail(fmt::format("Failed to resolve repository root: {}", error.message()));
    }
    std::string_view wanted = trim_unicode_whitespace(*request);
    if (wanted.starts_with('/')) {
        return fail(fmt::format("Path '{}' is not allowed.", *request));
    }
    const std::string trimmed(wanted);
    while (wanted.starts_with('/')) {
        wanted.remove_prefix(1);
    }
    while (wanted.ends_with('/')) {
        wanted.remove_suffix(1);
    }
    fs::path relative;
    // Refuses ".." before the disk is consulted and drops "." parts, so "./skills/pdf/" is looked
    // up as "skills/pdf".
    for (const auto& part : fs::path(std::string(wanted))) {
        if (part == "..") {
            return fail(fmt::format("Path '{}' is not allowed.", *request));
        }
        if (part != "." && !part.empty()) {
            relative /= part;
        }
    }
    // Fails for a path that does not exist, which is the normal case for a request by name; the
    // search at the end then takes over.
    const auto candidate = fs::canonical(root / relative, error);
    if (!error) {
        // Links are resolved by now, so one that leads out of the repository is refused here even
        // though its spelling lies inside.
        if (!relative_skill_path(canonical_root, candidate)) {
            return fail(
                fmt::format("skill_path '{}' must stay within the cloned repository", trimmed));
        }
        // The request may name the folder or a file in it: "skills/pdf" and "skills/pdf/SKILL.md"
        // both select "skills/pdf".
        const auto looked_at =
            fs::is_directory(candidate, error) ? candidate / "SKILL.md" : candidate;
        if (fs::is_regular_file(looked_at, error)) {
            // Built from `root` as given, not from the resolved candidate, because located_skill
            // needs a folder that starts with that same spelling.
            const auto folder = relative.empty() ? root
                                : fs::is_directory(root / relative, error)
                                    ? root / relative
                                    : (root / relative).parent_path();
            return located_skill(root, folder);
        }
    }
    return locate_by_identifier(root, folders, *request);
}

// One skill that cannot be read fails the whole listing. The skill at the root of "acme/tools"
// gets the package_ref "acme/tools@.".
Result<std::vector<DiscoveredSourceSkill>>
collect_source_skills_from_repo_root(const fs::path& root, std::string_view owner,
                                     std::string_view repo) {
    std::vector<DiscoveredSourceSkill> skills;
    for (const auto& folder : collect_skill_paths(root)) {
        TARN_TRY(skill, located_skill(root, folder));
        auto package_ref = fmt::format("{}/{}@{}", owner, repo, skill.skill_path);
        Json raw = Json::object();
        raw["name"] = skill.name;
        raw["packageRef"] = package_ref;
        raw["skillPath"] = skill.skill_path;
        skills.push_back({skill.name, skill.skill_path, std::move(package_ref), std::move(raw)});
    }
    // The path settles equal names, so two skills called "PDF" and "pdf" still have a fixed order.
    std::stable_sort(skills.begin(), skills.end(),
                     [](const DiscoveredSourceSkill& a, const DiscoveredSourceSkill& b) {
                         const bool a_root = a.skill_path == ".";
                         const bool b_root = b.skill_path == ".";
                         if (a_root != b_root) {
                             return a_root;
                         }
                         const auto an = platform::text::ascii_lower(a.name);
                         const auto bn = platform::text::ascii_lower(b.name);
                         if (an != bn) {
                             return an < bn;
                         }
                         return a.skill_path < b.skill_path;
                     });
    return skills;
}

} // namespace tarn::skills::catalog
