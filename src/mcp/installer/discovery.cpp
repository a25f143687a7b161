/*
 * Finds the folder of a repository that holds a runnable MCP server. With a server path only the
 * folder it leads to is inspected; otherwise the tree is scanned for marker files, each marked
 * folder is inspected and the candidates are ranked by score. Inspection tries Node first and
 * Python second, and asks for both a way to run the code and a sign that it is an MCP server or
 * fits the name hint. Project files that are missing or cannot be parsed count as absent evidence.
 * Without a clear winner the call fails and lists folders to retry with.
 */
#include "mcp/installer/discovery.hpp"

#include <algorithm>
#include <set>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "github/install_paths.hpp"
#include "mcp/installer/pyproject.hpp"
#include "platform/fs/read_file.hpp"
#include "platform/json/json.hpp"
#include "platform/json/strict_parse.hpp"
#include "platform/text/ascii.hpp"

namespace tarn::mcp::installer {

namespace fs = std::filesystem;

namespace {

using platform::text::trim;

constexpr int kMaxScanDepth = 5;
constexpr std::size_t kListedCandidates = 6;

// A repository's own files are a stranger's: each is read at most one byte past the JSON reader's
// bound, which the parse then refuses.
std::optional<std::string> read_text(const fs::path& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) {
        return std::nullopt;
    }
    auto text = platform::fs::read_file(path, json::kMaxTextBytes + 1);
    if (!text) {
        return std::nullopt;
    }
    return std::move(*text);
}

bool path_exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

std::optional<Json> read_package_json(const fs::path& folder) {
    auto text = read_text(folder / "package.json");
    if (!text) {
        return std::nullopt;
    }
    auto parsed = json::parse_bounded(*text);
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    return std::move(*parsed);
}

std::optional<std::string> string_member(const Json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

bool keys_match(const std::string& a, const std::string& b) {
    // Both must be non-empty, because an empty string is found in every string and would match
    // everything. Containment counts in either direction, so "git" matches "github" and the
    // reverse.
    return !a.empty() && !b.empty() &&
           (a == b || a.find(b) != std::string::npos || b.find(a) != std::string::npos);
}

bool matches_hint(const std::optional<std::string>& hint, std::string_view text) {
    return hint && keys_match(normalize_match_key(*hint), normalize_match_key(text));
}

bool readme_mentions_mcp(const fs::path& folder) {
    auto text = read_text(folder / "README.md");
    if (!text) {
        return false;
    }
    std::string head;
    std::istringstream lines(*text);
    std::string line;
    // Only the first 12 lines count; a mention further down is no evidence.
    for (int i = 0; i < 12 && std::getline(lines, line); ++i) {
        head += (i == 0 ? "" : "\n") + line;
    }
    return platform::text::ascii_lower(head).find("mcp") != std::string::npos;
}

// Grades how well the hint fits, and the first hit decides. An equal folder name gives 180 and a
// partly equal one 120; after that an equal text gives 160 and a partly equal one 100. For the
// hint "files", the folder "mcp-files" gives 120 without a look at the texts.
int score_match_bonus(const std::optional<std::string>& hint, const fs::path& folder,
                      const std::vector<std::string>& texts) {
    if (!hint) {
        return 0;
    }
    const auto hint_key = normalize_match_key(*hint);
    if (hint_key.empty()) {
        return 0;
    }
    const auto folder_key = normalize_match_key(github::path_text(folder.filename()));
    if (!folder_key.empty()) {
        if (folder_key == hint_key) {
            return 180;
        }
        if (keys_match(folder_key, hint_key)) {
            return 120;
        }
    }
    for (const auto& text : texts) {
        const auto key = normalize_match_key(text);
        if (key.empty()) {
            continue;
        }
        if (key == hint_key) {
            return 160;
        }
        if (keys_match(key, hint_key)) {
            return 100;
        }
    }
    return 0;
}

std::string display_name(const std::optional<std::string>& package_name, const fs::path& folder) {
    if (package_name) {
        auto cleaned = clean_server_display_name(*package_name);
        // A name made only of prefixes, such as "mcp-", cleans to nothing, and the folder name
        // takes over.
        if (!cleaned.empty()) {
            return cleaned;
        }
    }
    const auto own = folder.filename().string();
    return own.empty() ? "mcp-server" : own;
}

NodePackageManager package_manager(const Json& package, const fs::path& folder,
                                   const fs::path& repository) {
    auto declared = string_member(package, "packageManager");
    if (!declared) {
        // A package inside a larger repository may leave the declaration to the root, so that file
        // is asked next.
        if (auto root = read_package_json(repository)) {
            declared = string_member(*root, "packageManager");
        }
    }
    if (declared) {
        if (declared->starts_with("pnpm@")) {
            return NodePackageManager::Pnpm;
        }
        if (declared->starts_with("yarn@")) {
            return NodePackageManager::Yarn;
        }
        if (declared->starts_with("bun@")) {
            return NodePackageManager::Bun;
        }
    }
    const std::pair<const char*, NodePackageManager> locks[] = {
        {"pnpm-lock.yaml", NodePackageManager::Pnpm},
        {"yarn.lock", NodePackageManager::Yarn},
        {"bun.lockb", NodePackageManager::Bun},
        {"bun.lock", NodePackageManager::Bun},
        {"package-lock.json", NodePackageManager::Npm}};
    // The table's order decides when there are several lock files, and each is sought in both
    // places before the next: a yarn.lock at the root beats a package-lock.json in the folder.
    for (const auto& [lock, manager] : locks) {
        if (path_exists(folder / lock) || path_exists(repository / lock)) {
            return manager;
        }
    }
    return NodePackageManager::Npm;
}

// `bin` (by the hint when it has several keys), else `main`, else a fallback file.
std::optional<std::string> node_entry(const Json& package, const fs::path& folder,
                                      const std::optional<std::string>& hint) {
    auto bin = package.find("bin");
    if (bin != package.end() && bin->is_string()) {
        return bin->get<std::string>();
    }
    if (bin != package.end() && bin->is_object()) {
        std::vector<std::string> keys;
        for (const auto& [key, value] : bin->items()) {
            keys.push_back(key);
        }
        // Sorted, so that the first matching key does not depend on how the object orders its
        // members.
        std::sort(keys.begin(), keys.end());
        for (const auto& key : keys) {
            if (matches_hint(hint, key) && (*bin)[key].is_string()) {
                return (*bin)[key].get<std::string>();
            }
        }
        // A single command needs no hint, and it settles the entry even when its value is no
        // string. With several commands and no match, the choice passes to "main" below.
        if (bin->size() == 1) {
            const auto& only = bin->begin().value();
            return only.is_string() ? std::optional(only.get<std::string>()) : std::nullopt;
        }
    }
    if (auto main = string_member(package, "main")) {
        return main;
    }
    return resolve_node_fallback_entry(folder);
}

std::optional<McpCandidate> inspect_node(const fs::path& repository, const fs::path& folder,
                                         const std::optional<std::string>& hint) {
    auto package = read_package_json(folder);
    if (!package) {
        return std::nullopt;
    }
    const auto name = string_member(*package, "name");
    const auto description = string_member(*package, "description");
    const auto mcp_name = string_member(*package, "mcpName");
    NodeRuntime runtime;
    runtime.package_name = name;
    runtime.entry = node_entry(*package, folder, hint);
    auto scripts = package->find("scripts");
    runtime.has_build_script = scripts != package->end() && scripts->is_object() &&
                               scripts->contains("build") && (*scripts)["build"].is_string();
    // Without an entry or a build script there is nothing to run, however well the names fit.
    if (!runtime.entry && !runtime.has_build_script) {
        return std::nullopt;
    }
    const bool readme = readme_mentions_mcp(folder);
    const bool name_keyword = name && contains_mcp_keyword(*name);
    const bool description_keyword = description && contains_mcp_keyword(*description);
    const int bonus = score_match_bonus(
        hint, folder, {name.value_or(""), description.value_or(""), mcp_name.value_or("")});
    // Being runnable is not enough: a Node package with none of these signs is passed over, so
    // ordinary packages in the repository do not become candidates.
    if (!mcp_name && !name_keyword && !description_keyword && !readme && bonus == 0) {
        return std::nullopt;
    }
    // For example, "@scope/mcp-files" in the folder "files" with the hint "files", an entry, a
    // build script and no other sign scores 180 + 140 + 80 + 20 = 420.
    const int score = bonus + (mcp_name ? 240 : 0) + (name_keyword ? 140 : 0) +
                      (description_keyword ? 60 : 0) + (readme ? 30 : 0) +
                      (runtime.entry ? 80 : 0) + (runtime.has_build_script ? 20 : 0);
    runtime.package_manager = package_manager(*package, folder, repository);
    // Only a package other than the root's own can be marked as a workspace member; either marker
    // at the root is enough.
    if (folder.lexically_normal() != repository.lexically_normal()) {
        const auto root = read_package_json(repository);
        runtime.in_workspace = path_exists(repository / "pnpm-workspace.yaml") ||
                               (root && root->contains("workspaces"));
    }
    return McpCandidate{{folder, display_name(name, folder), runtime}, score};
}

std::optional<McpCandidate> inspect_python(const fs::path& folder,
                                           const std::optional<std::string>& hint) {
    PyProject project;
    if (auto text = read_text(folder / "pyproject.toml")) {
        // A file that cannot be parsed counts as an empty project, so a server.py beside it can
        // still make the folder runnable.
        project = read_pyproject(*text).value_or(PyProject{});
    }
    PythonRuntime runtime;
    if (project.scripts) {
        // The first script that fits the hint wins. Without a fit a lone script is taken, while
        // several leave the script unset, and then only a server.py makes the folder runnable.
        for (const auto& script : *project.scripts) {
            if (matches_hint(hint, script)) {
                runtime.script = script;
                break;
            }
        }
        if (!runtime.script && project.scripts->size() == 1) {
            runtime.script = project.scripts->front();
        }
    }
    if (runtime.script) {
        if (auto target = project.script_targets.find(*runtime.script);
            target != project.script_targets.end()) {
            runtime.script_target = target->second;
        }
    }
    runtime.dependencies = project.dependencies;
    runtime.has_server_py = fs::is_regular_file(folder / "server.py");
    if (!runtime.script && !runtime.has_server_py) {
        return std::nullopt;
    }
    const bool readme = readme_mentions_mcp(folder);
    const bool name_keyword = project.name && contains_mcp_keyword(*project.name);
    const bool description_keyword =
        project.description && contains_mcp_keyword(*project.description);
    const int bonus = score_match_bonus(
        hint, folder,
        {project.name.value_or(""), project.description.value_or(""), runtime.script.value_or("")});
    if (!name_keyword && !description_keyword && !readme && bonus == 0) {
        return std::nullopt;
    }
    // For example, "mcp-weather" with one script and a server.py, but no hint and no other sign,
    // scores 140 + 80 + 40 = 260.
    const int score = bonus + (name_keyword ? 140 : 0) + (description_keyword ? 60 : 0) +
                      (readme ? 30 : 0) + (runtime.script ? 80 : 0) +
                      (runtime.has_server_py ? 40 : 0);
    return McpCandidate{{folder, display_name(project.name, folder), runtime}, score};
}

bool should_skip_mcp_scan_path(const fs::path& path) {
    static const std::set<std::string, std::less<>> kSkipped = {
        ".git", "node_modules", "target", "dist", "build", ".venv", "venv", "__pycache__"};
    // Whole path components are compared, so "build" is skipped but "build-tools" is not. The
    // caller passes a path relative to the repository; with a full path, a clone kept under a
    // folder named "build" would be skipped entirely.
    return std::any_of(path.begin(), path.end(),
                       [](const fs::path& part) { return kSkipped.contains(part.native()); });
}

std::set<fs::path> collect_mcp_candidate_dirs(const fs::path& repository) {
    static const std::set<std::string, std::less<>> kMarkers = {"package.json", "pyproject.toml",
                                                                "setup.py", "server.py"};
    // A set, so that a folder holding several markers is inspected once.
    std::set<fs::path> folders;
    std::error_code error;
    fs::recursive_directory_iterator walk(repository, fs::directory_options::skip_permission_denied,
                                          error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        const auto relative = walk->path().lexically_relative(repository);
        // depth() is 0 for the repository's direct entries. A marker at a/b/c/d/package.json has
        // depth 4 and is seen; one folder deeper gives 5 + 1 > 5 and is not.
        if (should_skip_mcp_scan_path(relative) || walk.depth() + 1 > kMaxScanDepth) {
            walk.disable_recursion_pending();
            continue;
        }
        std::error_code kind_error;
        // is_regular_file follows symbolic links, so a linked marker needs the second test to be
        // left out.
        if (walk->is_regular_file(kind_error) && !walk->is_symlink(kind_error) &&
            kMarkers.contains(walk->path().filename().native())) {
            folders.insert(walk->path().parent_path());
        }
    }
    return folders;
}

std::string candidate_list(const std::vector<McpCandidate>& ranked, const fs::path& repository) {
    std::vector<std::string> names;
    for (const auto& candidate : ranked) {
        if (names.size() == kListedCandidates) {
            break;
        }
        const auto relative = candidate.located.package_dir.lexically_relative(repository);
        if (relative.empty() || *relative.begin() == "..") {
            continue;
        }
        names.push_back(github::path_text(relative));
    }
    return fmt::format("{}", fmt::join(names, ", "));
}

Result<LocatedMcpServer> locate_at(const fs::path& repository, std::string_view server_path,
                                   const std::optional<std::string>& hint) {
    std::error_code error;
    // Both paths are made canonical, which resolves links and "..", so the check below judges
    // where the path really leads. If only one were resolved, a repository reached through a link
    // would seem to lie elsewhere.
    const auto root = fs::canonical(repository, error);
    if (error) {
        return fail(fmt::format("Failed to resolve repository root: {}", error.message()));
    }
    auto resolved = fs::canonical(root / server_path, error);
    if (error) {
        return fail(fmt::format("server_path '{}' not found", server_path));
    }
    const auto inside = resolved.lexically_relative(root);
    // For the root /r, "a/../b" resolves to /r/b and passes, provided a exists. "../x" and an
    // absolute "/x" both resolve to /x, whose relative path starts with "..", and are refused.
    if (inside.empty() || *inside.begin() == "..") {
        return fail(
            fmt::format("server_path '{}' must stay within the cloned repository", server_path));
    }
    // A path to a file, such as servers/git/package.json, stands for the folder that holds it.
    if (!fs::is_directory(resolved, error)) {
        resolved = resolved.has_parent_path() ? resolved.parent_path() : root;
    }
    auto candidate = inspect_mcp_candidate(root, resolved, hint);
    if (!candidate) {
        return fail(fmt::format("server_path '{}' does not look like a runnable MCP server package",
                                server_path));
    }
    return std::move(candidate->located);
}

} // namespace

std::string program_name(NodePackageManager manager) {
    switch (manager) {
    case NodePackageManager::Yarn:
        return "yarn";
    case NodePackageManager::Pnpm:
        return "pnpm";
    case NodePackageManager::Bun:
        return "bun";
    case NodePackageManager::Npm:
        break;
    }
    return "npm";
}

std::string normalize_match_key(std::string_view text) {
    std::string key;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes above 127 are dropped, so "Café-MCP" becomes "cafmcp", and a text without ASCII
        // letters or digits gives an empty key, which matches nothing. The unsigned byte matters
        // because isalnum is undefined for most negative values.
        if (byte < 128 && std::isalnum(byte) != 0) {
            key += static_cast<char>(std::tolower(byte));
        }
    }
    return key;
}

bool contains_mcp_keyword(std::string_view text) {
    const auto key = normalize_match_key(text);
    return key.find("mcp") != std::string::npos ||
           key.find("modelcontextprotocol") != std::string::npos;
}

std::string clean_server_display_name(std::string_view name) {
    // The loop looks from the end for the last piece between slashes that is not blank. In
    // "@scope/server-mcp-files/" the piece after the final slash is empty, so end moves to 23 and
    // the next piece is "server-mcp-files", which the prefix loops reduce to "files".
    std::string_view piece;
    std::size_t end = name.size();
    while (true) {
        const auto slash = name.rfind('/', end == 0 ? 0 : end - 1);
        const auto start = slash == std::string_view::npos || end == 0 ? 0 : slash + 1;
        const auto candidate = name.substr(start, end - start);
        if (!trim(candidate).empty()) {
            piece = candidate;
            break;
        }
        // With end at 0 the search can still find a leading slash, so the test on end is what
        // stops the loop for a name like "/".
        if (slash == std::string_view::npos || end == 0) {
            return {};
        }
        end = slash;
    }
    // Repeated prefixes all go, "server-" before "mcp-". The result may be empty, which
    // display_name handles.
    while (piece.starts_with("server-")) {
        piece.remove_prefix(7);
    }
    while (piece.starts_with("mcp-")) {
        piece.remove_prefix(4);
    }
    return std::string(piece);
}

std::optional<std::string> resolve_node_fallback_entry(const fs::path& folder) {
    // The order is the preference: files under dist come before those at the top of the folder.
    for (const auto* entry :
         {"dist/index.js", "dist/index.mjs", "index.js", "index.mjs", "server.js"}) {
        if (path_exists(folder / entry)) {
            return std::string(entry);
        }
    }
    return std::nullopt;
}

std::optional<McpCandidate> inspect_mcp_candidate(const fs::path& repository,
                                                  const fs::path& folder,
                                                  const std::optional<std::string>& name_hint) {
    // A folder with both kinds of project yields one candidate: Python is tried only when the Node
    // inspection finds nothing.
    if (auto node = inspect_node(repository, folder, name_hint)) {
        return node;
    }
    return inspect_python(folder, name_hint);
}

Result<LocatedMcpServer>
locate_mcp_server_in_repository(const fs::path& repository,
                                const std::optional<std::string>& server_path,
                                const std::optional<std::string>& name_hint) {
    if (server_path && !trim(*server_path).empty()) {
        return locate_at(repository, trim(*server_path), name_hint);
    }
    std::vector<McpCandidate> ranked;
    for (const auto& folder : collect_mcp_candidate_dirs(repository)) {
        if (auto candidate = inspect_mcp_candidate(repository, folder, name_hint)) {
            ranked.push_back(std::move(*candidate));
        }
    }
    if (ranked.empty()) {
        return fail("No runnable MCP server package found. Retry with server_path or provide "
                    "command explicitly.");
    }
    if (ranked.size() == 1) {
        return std::move(ranked.front().located);
    }
    // Equal scores are ordered by path, so the folders named in the message come in a stable
    // order.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        return a.score != b.score ? a.score > b.score
                                  : a.located.package_dir < b.located.package_dir;
    });
    // At least two candidates exist here, so ranked[1] is valid. With a hint a strictly higher
    // score decides, such as 420 against 260; on a tie the caller must choose, and without a hint
    // the caller must choose whatever the scores.
    if (name_hint && ranked[0].score > ranked[1].score) {
        return std::move(ranked.front().located);
    }
    const char* const reason = name_hint ? "Multiple MCP server packages matched equally well."
                                         : "Multiple runnable MCP server packages found.";
    return fail(fmt::format("{} Retry with server_path set to one of: {}", reason,
                            candidate_list(ranked, repository)));
}

} // namespace tarn::mcp::installer
