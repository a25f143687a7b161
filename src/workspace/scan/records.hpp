/*
 * Holds the plain data that a workspace scan takes in and gives back, together with its mapping to
 * JSON. A scan input leads to a response, which carries file hits, and a hit carries a tree of
 * code elements. The RecordFields lists pair a JSON key with a member pointer, while the
 * self-nesting element has a hand-written codec instead.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/record.hpp"

namespace tarn::workspace::scan {

// One code-map element with its nested elements; lines from 1, columns (bytes) from 0.
struct ContextScoutCodeElement {
    std::string type;
    std::string name;
    // Blank signatures are dropped by make_element, so a present value has visible text when it
    // comes from there.
    std::optional<std::string> signature;
    std::uint64_t start_line = 0;
    std::uint64_t end_line = 0;
    std::uint64_t start_column = 0;
    // Lies one past the last byte, as tree-sitter reports it: `x = 1` starting at column 4 ends at
    // column 9.
    std::uint64_t end_column = 0;
    std::vector<ContextScoutCodeElement> children;
};

struct ContextScoutScanInput {
    std::string workspace_path;
    std::string task;
    // Zero does not mean "no hits"; rank_candidates treats it as one.
    std::optional<std::uint64_t> max_results;
    // Absent, empty or holding only unknown names, it enables every supported language.
    std::optional<std::vector<std::string>> enabled_languages;
    // Absent counts as false. When true, no code maps are extracted and the excerpts stay empty,
    // but path and content are still scored.
    std::optional<bool> seed_only;
};

struct ContextScoutCollectFilesInput {
    std::string workspace_path;
    std::vector<std::string> paths;
    std::optional<std::vector<std::string>> enabled_languages;
};

struct ContextScoutFileHit {
    // Invalid UTF-8 is replaced, so for such a file name this text differs from the bytes on disk.
    std::string path;
    std::string relative_path;
    double score = 0;
    std::string reason;
    std::string excerpt;
    std::uint64_t line_count = 0;
    std::optional<std::string> language;
    std::vector<ContextScoutCodeElement> code_map;
    std::string code_map_text;
};

struct ContextScoutScanResponse {
    std::string workspace_path;
    std::uint64_t files_checked = 0;
    std::uint64_t files_selected = 0;
    // Folders end in "/" and stand before their contents, in walk order; the walk stops adding at
    // 80 entries.
    std::vector<std::string> project_map;
    std::vector<ContextScoutFileHit> hits;
    std::vector<std::string> enabled_languages;
    // Counts elements of the returned hits, not of files that were checked and then cut by
    // ranking.
    std::uint64_t symbols_found = 0;
};

} // namespace tarn::workspace::scan

// Only written: the element nests itself.
template <> struct tarn::json::Codec<tarn::workspace::scan::ContextScoutCodeElement> {
    static tarn::Json write(const tarn::workspace::scan::ContextScoutCodeElement& element);
};

template <> struct tarn::json::RecordFields<tarn::workspace::scan::ContextScoutScanInput> {
    using T = tarn::workspace::scan::ContextScoutScanInput;
    // The strings are the JSON names, so a member can be renamed here without changing the JSON.
    static constexpr auto list = std::make_tuple(
        field("workspacePath", &T::workspace_path), field("task", &T::task),
        field("maxResults", &T::max_results), field("enabledLanguages", &T::enabled_languages),
        field("seedOnly", &T::seed_only));
};

template <> struct tarn::json::RecordFields<tarn::workspace::scan::ContextScoutCollectFilesInput> {
    using T = tarn::workspace::scan::ContextScoutCollectFilesInput;
    static constexpr auto list =
        std::make_tuple(field("workspacePath", &T::workspace_path), field("paths", &T::paths),
                        field("enabledLanguages", &T::enabled_languages));
};

template <> struct tarn::json::RecordFields<tarn::workspace::scan::ContextScoutFileHit> {
    using T = tarn::workspace::scan::ContextScoutFileHit;
    static constexpr auto list = std::make_tuple(
        field("path", &T::path), field("relativePath", &T::relative_path),
        field("score", &T::score), field("reason", &T::reason), field("excerpt", &T::excerpt),
        field("lineCount", &T::line_count), field("language", &T::language),
        field("codeMap", &T::code_map), field("codeMapText", &T::code_map_text));
};

template <> struct tarn::json::RecordFields<tarn::workspace::scan::ContextScoutScanResponse> {
    using T = tarn::workspace::scan::ContextScoutScanResponse;
    static constexpr auto list = std::make_tuple(
        field("workspacePath", &T::workspace_path), field("filesChecked", &T::files_checked),
        field("filesSelected", &T::files_selected), field("projectMap", &T::project_map),
        field("hits", &T::hits), field("enabledLanguages", &T::enabled_languages),
        field("symbolsFound", &T::symbols_found));
};
