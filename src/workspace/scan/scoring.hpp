#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "workspace/scan/records.hpp"

namespace tarn::workspace::scan {

// One scored file of a scan.
struct Candidate {
    std::filesystem::path path;
    std::string rel_path;
    std::vector<std::string> reasons;
    std::string content;
    std::vector<ContextScoutCodeElement> code_map;
    std::string code_map_text;
    std::optional<std::string> language;
    double score = 0;
    std::uint64_t line_count = 0;
};

// Lower-case ASCII words of at least three characters, shortened, with the expansion groups of
// their trigger words. Error: "Tell Zovar what to look for first.".
Result<std::set<std::string>> search_terms(std::string_view task);

struct FileScore {
    double score = 0;
    std::vector<std::string> reasons;
};

// None when no term occurs in the path, the content or the code-map text.
std::optional<FileScore> score_file(const std::set<std::string>& terms, std::string_view rel_path,
                                    std::string_view extension, std::string_view content,
                                    const std::vector<ContextScoutCodeElement>& code_map,
                                    std::string_view code_map_text);

// Best first (ties by relative path), cut to 8 (no maximum), 1 (0) or at most 16.
void rank_candidates(std::vector<Candidate>& candidates, std::optional<std::uint64_t> max_results);

// The text itself up to 6000 bytes; else its first whole lines (at most 180) within 6000 bytes.
std::string excerpt_content(std::string_view text);

ContextScoutFileHit candidate_to_hit(Candidate candidate, bool with_excerpt);

} // namespace tarn::workspace::scan
