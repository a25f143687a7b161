/*
 * Runs a whole scan: it opens the workspace, walks its folders, scores the files it meets and
 * builds the response. Scan holds the state of one walk, namely the file count, the project map
 * and the candidates, which grow as walk recurses and hands regular files to visit_file. When the
 * walk has ended, scan_workspace moves the results out, ranks and cuts the candidates, and only
 * then turns the survivors into hits. Reaching the file limit is not an error; what was gathered
 * until then is still ranked.
 */
#include "workspace/scan/scan.hpp"

#include <fcntl.h>

#include <set>

#include "platform/fs/beneath.hpp"
#include "platform/fs/sorted_entries.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"
#include "workspace/scan/code_map.hpp"
#include "workspace/scan/scoring.hpp"
#include "workspace/scan/source_file.hpp"
#include "workspace/scan/workspace_rules.hpp"

namespace tarn::workspace::scan {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kCheckedLimit = 1500;
constexpr std::size_t kProjectMapEntries = 80;
constexpr std::size_t kMaxDepth = 8;

using platform::fs::sorted_entries_at;

class Scan {
public:
    Scan(const fs::path& root, const std::set<std::string>& terms,
         const std::set<std::string>& languages, bool seed_only)
        : root_(root), terms_(terms), languages_(languages), seed_only_(seed_only) {}

    // Walks the folder open at `folder`, found at `relative_folder` below the root. Folders are
    // listed and entered through descriptors, never by name, so a folder swapped for a link
    // after it was listed is not entered. Returns false once the file limit stops the walk.
    bool walk(int folder, const fs::path& relative_folder, std::size_t depth) {
        for (const auto& entry : sorted_entries_at(folder)) {
            const fs::path relative = relative_folder / entry.name;
            const bool is_directory = entry.is_directory();
            if (!should_enter(relative, is_directory)) {
                continue;
            }
            if (is_directory) {
                add_to_map(relative_path(root_, root_ / relative) + "/");
                // The walk starts at depth 1, so a folder found at depth 8 is named in the map but
                // not entered: in a/b/c/d/e/f/g/h/x.ts, folder h is listed and x.ts is not
                // reached.
                if (depth >= kMaxDepth) {
                    continue;
                }
                // A folder that cannot be opened is passed over. Only the file limit makes the
                // inner walk return false, and that is handed up through the levels to end
                // everything.
                auto inner = platform::fs::open_beneath(folder, entry.name, O_PATH | O_DIRECTORY);
                if (inner && !walk(inner->get(), relative, depth + 1)) {
                    return false;
                }
            } else if (entry.type == fs::file_type::regular &&
                       !visit_file(folder, entry.name, relative)) {
                return false;
            }
        }
        return true;
    }

    std::uint64_t checked() const { return checked_; }
    // Moves the list out, so it is called once, after the walk.
    std::vector<std::string> take_map() { return std::move(project_map_); }
    std::vector<Candidate> take_candidates() { return std::move(candidates_); }

private:
    void add_to_map(std::string entry) {
        if (project_map_.size() < kProjectMapEntries) {
            project_map_.push_back(std::move(entry));
        }
    }

    // Returns false only at the file limit. A file that is filtered out, unreadable or without a
    // match returns true, so its neighbours are still visited.
    bool visit_file(int folder, const std::string& name, const fs::path& relative) {
        if (!is_text_candidate(relative)) {
            return true;
        }
        auto language = language_for_path(relative);
        // A file with no known language passes this test, so a stylesheet is scored as text even
        // when only Go is enabled.
        if (language && !languages_.contains(*language)) {
            return true;
        }
        // Counted before the read, so a file that turns out to be unreadable uses up the limit
        // too. The 1501st file ends the walk without being read.
        if (++checked_ > kCheckedLimit) {
            return false;
        }
        const fs::path path = root_ / relative;
        std::string rel = relative_path(root_, path);
        add_to_map(rel);
        auto text = read_source_file(folder, name);
        if (!text) {
            return true;
        }
        std::vector<ContextScoutCodeElement> code_map;
        std::optional<std::string> left_out;
        // A failed code map does not drop the file: its error text is kept and joins the reasons
        // if the file scores.
        if (!seed_only_ && language) {
            auto mapped = extract_code_map(path.native(), *language, *text);
            if (mapped) {
                code_map = std::move(*mapped);
            } else {
                left_out = std::move(mapped.error());
            }
        }
        std::string code_map_text = elements_to_code_map(code_map);
        auto score =
            score_file(terms_, rel, lower_extension(relative), *text, code_map, code_map_text);
        if (!score) {
            return true;
        }
        if (left_out) {
            score->reasons.push_back(std::move(*left_out));
        }
        // The lines are counted here because the next statement moves the text away.
        const std::uint64_t lines = count_lines(*text);
        candidates_.push_back({path, std::move(rel), std::move(score->reasons), std::move(*text),
                               std::move(code_map), std::move(code_map_text), std::move(language),
                               score->score, lines});
        return true;
    }

    // These are references, so the root, terms and languages must outlive the Scan; in
    // scan_workspace they are locals declared before it.
    const fs::path& root_;
    const std::set<std::string>& terms_;
    const std::set<std::string>& languages_;
    const bool seed_only_;
    std::uint64_t checked_ = 0;
    std::vector<std::string> project_map_;
    std::vector<Candidate> candidates_;
};

} // namespace

Result<ContextScoutScanResponse> scan_workspace(const ContextScoutScanInput& input) {
    TARN_TRY(opened, open_workspace(input.workspace_path));
    TARN_TRY(terms, search_terms(input.task));
    const fs::path& root = opened.path();
    const auto languages = normalize_enabled_languages(input.enabled_languages);
    const bool seed_only = input.seed_only.value_or(false);

    Scan scan(root, terms, languages, seed_only);
    scan.walk(opened.fd(), fs::path(), 1);
    auto candidates = scan.take_candidates();
    // Ranking cuts the list first, so excerpts are built only for files that are returned.
    rank_candidates(candidates, input.max_results);

    ContextScoutScanResponse response;
    response.workspace_path = platform::text::replace_invalid_utf8(root.native());
    response.files_checked = scan.checked();
    response.project_map = scan.take_map();
    for (auto& candidate : candidates) {
        response.hits.push_back(candidate_to_hit(std::move(candidate), !seed_only));
        // The code map is read from the stored hit because the candidate has been moved from.
        response.symbols_found += count_code_elements(response.hits.back().code_map);
    }
    response.files_selected = response.hits.size();
    response.enabled_languages.assign(languages.begin(), languages.end());
    return response;
}

} // namespace tarn::workspace::scan
