#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/scan/records.hpp"

namespace tarn::workspace::scan {

// The outline of one file, parsed with tree-sitter: "typescript" (TSX for a .tsx path),
// "javascript", "python", "go" or "rust". Empty for another language or a failed parse.
std::vector<ContextScoutCodeElement>
extract_code_map(std::string_view path, std::string_view language, std::string_view text);

// Elements at every depth.
std::uint64_t count_code_elements(const std::vector<ContextScoutCodeElement>& elements);

// One indented line per element, "<type>: <signature or name> [L<start>-<end>]", top-level
// imports left out; "" for none.
std::string elements_to_code_map(const std::vector<ContextScoutCodeElement>& elements);

} // namespace tarn::workspace::scan
