#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "workspace/scan/records.hpp"

namespace tarn::workspace::scan {

// Why a file has no code map when it nests too deep to be parsed safely.
inline constexpr std::string_view kTooDeepForCodeMap =
    "code map left out: the file nests too deeply to parse";

// The outline of one file, parsed with tree-sitter: "typescript" (TSX for a .tsx path),
// "javascript", "python", "go" or "rust". Empty for another language or a failed parse; a text
// that could hold more open syntax than the parser survives is not parsed: kTooDeepForCodeMap.
Result<std::vector<ContextScoutCodeElement>>
extract_code_map(std::string_view path, std::string_view language, std::string_view text);

// Elements at every depth.
std::uint64_t count_code_elements(const std::vector<ContextScoutCodeElement>& elements);

// One indented line per element, "<type>: <signature or name> [L<start>-<end>]", top-level
// imports left out; "" for none.
std::string elements_to_code_map(const std::vector<ContextScoutCodeElement>& elements);

} // namespace tarn::workspace::scan
