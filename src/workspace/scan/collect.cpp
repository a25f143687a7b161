/*
 * Turns a list of path strings into file hits with excerpt, line count and code map. Entries are
 * handled in order against one opened workspace root, sharing a set of the relative paths met so
 * far. An entry that fails a check is dropped silently rather than failing the call, so the error
 * a caller gets comes from opening the workspace.
 */
#include "workspace/scan/collect.hpp"

#include <set>
#include <system_error>

#include "platform/fs/path_resolver.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"
#include "workspace/scan/code_map.hpp"
#include "workspace/scan/scoring.hpp"
#include "workspace/scan/source_file.hpp"
#include "workspace/scan/workspace_rules.hpp"

namespace tarn::workspace::scan {

namespace fs = std::filesystem;

namespace {

// Limits the entries looked at, not the hits: a rejected entry uses up its slot, and the 25th is
// not tried in its place.
constexpr std::size_t kCollectedEntries = 24;

std::optional<ContextScoutFileHit> collect_one(const platform::fs::CallRoot& opened,
                                               const std::string& entry,
                                               const std::set<std::string>& languages,
                                               std::set<std::string>& seen) {
    const std::string_view trimmed = platform::text::trim_unicode_whitespace(entry);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    const fs::path& root = opened.path();
    std::error_code error;
    // Resolves links and `..` before the comparison with the root, so the real location is what
    // gets checked; a missing file ends here.
    const fs::path real = fs::canonical(root / fs::path(trimmed), error);
    if (error) {
        return std::nullopt;
    }
    const auto relative = platform::fs::relative_below(real, root);
    if (!relative || relative->empty() || !fs::is_regular_file(real, error) ||
        !is_text_candidate(real)) {
        return std::nullopt;
    }
    const std::string rel = relative_path(root, real);
    // `a.py` and `./a.py` share one relative path, so the second is dropped, even if the first is
    // later rejected for its language or a failed read.
    if (!seen.insert(rel).second) {
        return std::nullopt;
    }
    const auto language = language_for_path(real);
    // A file with no recognised language passes this test and later gets an empty code map.
    if (language && !languages.contains(*language)) {
        return std::nullopt;
    }
    const auto text = read_source_file(opened.fd(), *relative);
    if (!text) {
        return std::nullopt;
    }
    auto code_map = language ? extract_code_map(real.native(), *language, *text)
                             : std::vector<ContextScoutCodeElement>();
    std::string reason = "selected by the model scout";
    if (!code_map) {
        // The file stays a hit without its outline, and the reason says why.
        reason += "; " + code_map.error();
        code_map = std::vector<ContextScoutCodeElement>();
    }
    // Has to be rendered before the elements are moved into the hit below.
    std::string code_map_text = elements_to_code_map(*code_map);
    return ContextScoutFileHit{platform::text::replace_invalid_utf8(real.native()),
                               rel,
                               0,
                               std::move(reason),
                               excerpt_content(*text),
                               count_lines(*text),
                               language,
                               std::move(*code_map),
                               std::move(code_map_text)};
}

} // namespace

Result<std::vector<ContextScoutFileHit>>
context_scout_collect_files(const ContextScoutCollectFilesInput& input) {
    TARN_TRY(root, open_workspace(input.workspace_path));
    const auto languages = normalize_enabled_languages(input.enabled_languages);
    std::set<std::string> seen;
    std::vector<ContextScoutFileHit> hits;
    const std::size_t count = std::min(input.paths.size(), kCollectedEntries);
    for (std::size_t i = 0; i < count; ++i) {
        if (auto hit = collect_one(root, input.paths[i], languages, seen)) {
            hits.push_back(std::move(*hit));
        }
    }
    return hits;
}

} // namespace tarn::workspace::scan
