/*
 * Decides which files suit a task and how a chosen file is presented. The task text becomes a set
 * of lower-case terms, some shortened and some added from groups of related words. Each file is
 * then scored by how often these terms occur as substrings in its path, content and code-map text,
 * with small adjustments for its kind. Ranking orders and cuts the scored files, and the last step
 * turns a candidate into a hit with a joined reason and an excerpt.
 */
#include "workspace/scan/scoring.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>

#include "platform/text/ascii.hpp"
#include "platform/text/lines.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::workspace::scan {

namespace {

// One trigger word in the task adds all of the group's words to the terms. Words must be lower
// case and not empty, since they are matched against lower-cased text by count_occurrences.
struct Group {
    std::initializer_list<std::string_view> triggers;
    std::initializer_list<std::string_view> words;
};

// Triggers are compared with the whole word before it is shortened, which is why "render" and
// "rendering" both appear. A new trigger needs an entry for each form it should match.
const std::array<Group, 6> kGroups = {{
    {{"bug", "fix", "error", "issue", "broken"}, {"bug", "fix", "error", "issue", "fail"}},
    {{"render", "rendering", "display", "visible", "shown"},
     {"render", "display", "visible", "show", "view"}},
    {{"button", "btn", "click"}, {"button", "btn", "click", "press"}},
    {{"twice", "duplicate", "duplicated", "double"}, {"twice", "duplicate", "double", "repeat"}},
    {{"style", "layout", "css"}, {"style", "layout", "css", "class"}},
    {{"test", "spec"}, {"test", "spec", "expect"}},
}};

// Bytes of non-ASCII characters fail these ranges and so split words: "naïve" yields "na" and
// "ve", both too short to become terms.
bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Strips one ending at most, and the length limits leave at least four characters. "rendering"
// gives "render", "classes" gives "class", and "files" is too short for the "es" rule, so it gives
// "file". The result need not be a word: "issues" gives "issu", which is still found inside
// "issue".
std::string shortened(const std::string& word) {
    if (word.size() >= 7 && word.ends_with("ing")) {
        return word.substr(0, word.size() - 3);
    }
    if (word.size() >= 6 && (word.ends_with("ed") || word.ends_with("es"))) {
        return word.substr(0, word.size() - 2);
    }
    if (word.size() >= 5 && word.ends_with('s')) {
        return word.substr(0, word.size() - 1);
    }
    return word;
}

// Counts matches that do not overlap, so "aa" occurs twice in "aaaa". The term must not be empty:
// the position would then not advance and the loop would not end.
std::uint64_t count_occurrences(std::string_view text, std::string_view term) {
    std::uint64_t count = 0;
    for (std::size_t at = text.find(term); at != std::string_view::npos;
         at = text.find(term, at + term.size())) {
        ++count;
    }
    return count;
}

// The first `limit` of the sorted, distinct terms joined with ", ".
std::string listed(std::vector<std::string> terms, std::size_t limit) {
    std::sort(terms.begin(), terms.end());
    terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
    terms.resize(std::min(terms.size(), limit));
    std::string joined;
    for (const auto& term : terms) {
        joined += (joined.empty() ? "" : ", ") + term;
    }
    return joined;
}

} // namespace

Result<std::set<std::string>> search_terms(std::string_view task) {
    std::set<std::string> terms;
    std::size_t at = 0;
    while (at < task.size()) {
        while (at < task.size() && !is_ascii_alnum(task[at])) {
            ++at;
        }
        const std::size_t start = at;
        while (at < task.size() && is_ascii_alnum(task[at])) {
            ++at;
        }
        const std::string word = platform::text::ascii_lower(task.substr(start, at - start));
        // Also catches the empty word left when the task ends in separators.
        if (word.size() < 3) {
            continue;
        }
        terms.insert(shortened(word));
        for (const auto& group : kGroups) {
            if (std::find(group.triggers.begin(), group.triggers.end(), word) !=
                group.triggers.end()) {
                terms.insert(group.words.begin(), group.words.end());
            }
        }
    }
    if (terms.empty()) {
        return fail("Tell Zovar what to look for first.");
    }
    return terms;
}

std::optional<FileScore> score_file(const std::set<std::string>& terms, std::string_view rel_path,
                                    std::string_view extension, std::string_view content,
                                    const std::vector<ContextScoutCodeElement>& code_map,
                                    std::string_view code_map_text) {
    // The terms are lower case already, so lowering the three texts makes the match ignore ASCII
    // case.
    const std::string path = platform::text::ascii_lower(rel_path);
    const std::string text = platform::text::ascii_lower(content);
    const std::string map_text = platform::text::ascii_lower(code_map_text);
    double score = 0.0;
    std::vector<std::string> matched;
    std::vector<std::string> in_code_map;
    for (const auto& term : terms) {
        const std::uint64_t p = count_occurrences(path, term);
        // The caps keep a long file from winning by repetition alone; path matches have no cap.
        const std::uint64_t c = std::min<std::uint64_t>(count_occurrences(text, term), 12);
        const std::uint64_t m = std::min<std::uint64_t>(count_occurrences(map_text, term), 8);
        if (p == 0 && c == 0 && m == 0) {
            continue;
        }
        matched.push_back(term);
        if (m > 0) {
            in_code_map.push_back(term);
        }
        // A term found once in the path, 20 times in the content and twice in the code map gives 7
        // + 6 + 1.4 * 12 = 29.8. A .ts file with a code map then ends at 29.8 + 2 + 1.5 = 33.3.
        score += (7.0 * static_cast<double>(p) + static_cast<double>(3 * m)) +
                 1.4 * static_cast<double>(c);
    }
    // Comes before the adjustments, so a file cannot become a candidate through its extension or
    // path bonus alone.
    if (matched.empty()) {
        return std::nullopt;
    }
    FileScore result;
    result.reasons.push_back(fmt::format("matches {}", listed(matched, 5)));
    const std::string lower_extension = platform::text::ascii_lower(extension);
    if (lower_extension == "ts" || lower_extension == "js" || lower_extension == "rs" ||
        lower_extension == "go" || lower_extension == "py") {
        score += 2.0;
    } else if (lower_extension == "tsx" || lower_extension == "jsx" || lower_extension == "vue" ||
               lower_extension == "css" || lower_extension == "scss" ||
               lower_extension == "svelte") {
        score += 4.0;
        result.reasons.push_back("matches the visible surface");
    }
    // Looks at the whole relative path, folders included. The deduction can take a weak match
    // below zero: one content match in spec.md gives 1.4 - 1.5 = -0.1, and the file remains a
    // candidate.
    if (path.find("test") != std::string::npos || path.find("spec") != std::string::npos) {
        score -= 1.5;
        result.reasons.push_back("may show expected behavior");
    }
    if (path.find("component") != std::string::npos || path.find("ui") != std::string::npos) {
        score += 2.5;
    }
    // Rewards having a code map at all, whether or not a term occurs in it.
    if (!code_map.empty()) {
        score += 1.5;
    }
    if (!in_code_map.empty()) {
        result.reasons.push_back(fmt::format("code map mentions {}", listed(in_code_map, 4)));
    }
    result.score = score;
    return result;
}

void rank_candidates(std::vector<Candidate>& candidates, std::optional<std::uint64_t> max_results) {
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) {
                         // Equal scores fall back to the path, so the order does not depend on the
                         // order of the walk.
                         if (a.score != b.score) {
                             return a.score > b.score;
                         }
                         return a.rel_path < b.rel_path;
                     });
    // A maximum of 5 keeps 5 files and one of 40 keeps 16.
    const std::uint64_t wanted = !max_results        ? 8
                                 : *max_results == 0 ? 1
                                                     : std::min<std::uint64_t>(*max_results, 16);
    if (candidates.size() > wanted) {
        candidates.resize(wanted);
    }
}

std::string excerpt_content(std::string_view text) {
    constexpr std::size_t kBytes = 6000;
    constexpr std::size_t kLines = 180;
    // The line limit does not apply here: a short text is returned whole even with more than 180
    // lines.
    if (text.size() <= kBytes) {
        return std::string(text);
    }
    std::string excerpt;
    std::size_t taken = 0;
    for (const auto line : platform::text::split_lines(text)) {
        // The added 1 is for the line feed. A line is taken whole or not at all, so a first line
        // of 6000 bytes or more leaves the excerpt empty.
        if (taken++ == kLines || excerpt.size() + line.size() + 1 > kBytes) {
            break;
        }
        excerpt.append(line);
        excerpt += '\n';
    }
    excerpt.resize(platform::text::trim_trailing_unicode_whitespace(excerpt).size());
    return excerpt;
}

// Takes the candidate by value so that its strings and code map can be moved into the hit; the
// caller's copy is given up with std::move.
ContextScoutFileHit candidate_to_hit(Candidate candidate, bool with_excerpt) {
    std::string reason;
    for (const auto& part : candidate.reasons) {
        reason += (reason.empty() ? "" : "; ") + part;
    }
    // The score is rounded to one decimal only after ranking. All its parts are multiples of 0.1,
    // so this removes just floating-point noise.
    return {platform::text::replace_invalid_utf8(candidate.path.native()),
            std::move(candidate.rel_path),
            std::round(candidate.score * 10.0) / 10.0,
            std::move(reason),
            with_excerpt ? excerpt_content(candidate.content) : std::string(),
            candidate.line_count,
            std::move(candidate.language),
            std::move(candidate.code_map),
            std::move(candidate.code_map_text)};
}

} // namespace tarn::workspace::scan
