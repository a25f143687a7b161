/*
 * Sets the rules for which workspace, folders, files and languages a scan accepts. A workspace
 * name is resolved to a real folder and then opened as a root. During the walk, folders are judged
 * by name and files by extension, and the extension also selects the language. The remaining
 * helpers produce the relative paths and line counts that appear in the results.
 */
#include "workspace/scan/workspace_rules.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include <fmt/format.h>

#include "platform/fs/path_resolver.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::workspace::scan {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 14> kSkippedFolders = {
    ".git",         ".hg",    ".svn", ".next", ".nuxt",    ".turbo", ".vite",
    "node_modules", "target", "dist", "build", "coverage", "vendor", "__pycache__"};

// Lower case and without the dot, as lower_extension returns them. The array size must match the
// list, because a larger one would add empty entries.
constexpr std::array<std::string_view, 33> kTextExtensions = {
    "astro", "c",   "cc",     "cpp",   "cs",   "css", "go",  "h",   "hpp", "html", "java",
    "js",    "jsx", "json",   "kt",    "lua",  "md",  "mjs", "php", "py",  "rb",   "rs",
    "scss",  "sql", "svelte", "swift", "toml", "ts",  "tsx", "vue", "xml", "yaml", "yml"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace

// Checks run from the cheapest to those that need the resolved path, and the first failure gives
// the message.
Result<fs::path> canonical_workspace(std::string_view workspace) {
    const std::string_view trimmed = platform::text::trim_unicode_whitespace(workspace);
    if (trimmed.empty()) {
        return fail("Choose a workspace before using Zovar.");
    }
    std::error_code error;
    // Resolves links and requires that the path exists. The checks below thus see the real target,
    // so a link to "/" is refused as a whole drive.
    const fs::path real = fs::canonical(fs::path(trimmed), error);
    if (error) {
        return fail(fmt::format("Workspace not available: {}", error.message()));
    }
    if (!fs::is_directory(real, error)) {
        return fail("Choose a folder for Zovar.");
    }
    if (real == real.root_path()) {
        return fail("Zovar needs a project folder, not the whole drive.");
    }
    return real;
}

Result<platform::fs::CallRoot> open_workspace(std::string_view workspace) {
    TARN_TRY(real, canonical_workspace(workspace));
    // The folder can vanish or be closed to us after it was resolved, so opening reports its own
    // error.
    auto root = platform::fs::CallRoot::open(real);
    if (!root) {
        return fail(fmt::format("Workspace not available: {}", root.error().message()));
    }
    return std::move(*root);
}

// Looks at the last name only; the walk has already judged the parent folders on its way down.
// Files pass here and are filtered by is_text_candidate.
bool should_enter(const fs::path& path, bool is_directory) {
    if (!is_directory) {
        return true;
    }
    // Lower-casing makes "Node_Modules" match its entry as well.
    const std::string name =
        platform::text::ascii_lower(platform::text::replace_invalid_utf8(path.filename().native()));
    return !listed(kSkippedFolders, name);
}

std::string lower_extension(const fs::path& path) {
    const std::string name = path.filename().native();
    const std::size_t dot = name.rfind('.');
    // A leading dot marks a hidden file, not an extension: ".gitignore" gives "", while "a.tar.gz"
    // gives "gz".
    if (dot == std::string::npos || dot == 0) {
        return "";
    }
    const std::string_view extension = std::string_view(name).substr(dot + 1);
    if (!platform::text::is_valid_utf8(extension)) {
        return "";
    }
    return platform::text::ascii_lower(extension);
}

bool is_text_candidate(const fs::path& path) {
    const std::string extension = lower_extension(path);
    return !extension.empty() && listed(kTextExtensions, extension);
}

// The names must be the same as in normalize_enabled_languages, or the scan would treat the
// language as disabled. None means no code map, but the file can still be scored as text.
std::optional<std::string> language_for_path(const fs::path& path) {
    const std::string extension = lower_extension(path);
    if (extension == "ts" || extension == "tsx" || extension == "mts" || extension == "cts") {
        return "typescript";
    }
    if (extension == "js" || extension == "jsx" || extension == "mjs" || extension == "cjs") {
        return "javascript";
    }
    if (extension == "py" || extension == "pyw" || extension == "pyi") {
        return "python";
    }
    if (extension == "go") {
        return "go";
    }
    if (extension == "rs") {
        return "rust";
    }
    return std::nullopt;
}

std::set<std::string>
normalize_enabled_languages(const std::optional<std::vector<std::string>>& languages) {
    static const std::set<std::string> all = {"typescript", "javascript", "python", "go", "rust"};
    if (!languages) {
        return all;
    }
    std::set<std::string> kept;
    for (const auto& entry : *languages) {
        std::string name =
            platform::text::ascii_lower(platform::text::trim_unicode_whitespace(entry));
        if (all.contains(name)) {
            kept.insert(std::move(name));
        }
    }
    // [" Python ", "cobol"] keeps only "python", while ["cobol"] alone keeps nothing and so
    // enables all.
    return kept.empty() ? all : kept;
}

// The result is for display and scoring; it may differ from the real name, so files are not opened
// by it.
std::string relative_path(const fs::path& root, const fs::path& path) {
    const auto below = platform::fs::relative_below(path, root);
    std::string text =
        platform::text::replace_invalid_utf8(below ? below->native() : path.native());
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

std::uint64_t count_lines(std::string_view text) {
    const auto feeds = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
    // A last line without a line feed counts too: "a\nb" and "a\nb\n" both have 2 lines, and an
    // empty text has 0.
    return feeds + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

} // namespace tarn::workspace::scan
