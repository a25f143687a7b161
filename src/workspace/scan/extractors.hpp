#pragma once

#include <tree_sitter/api.h>

#include <cstddef>
#include <string_view>
#include <vector>

#include "workspace/scan/records.hpp"

namespace tarn::workspace::scan {

using Elements = std::vector<ContextScoutCodeElement>;

// How deep below the root the walks look. Declarations nested deeper are left out, so that a file
// of deeply nested expressions cannot exhaust the stack.
inline constexpr std::size_t kMaxSyntaxDepth = 200;

// Each appends the elements found at `node`, `depth` levels below the root (or, for a kind it
// does not know, in its named children) to `out`.
void extract_typescript_node(TSNode node, std::string_view text, std::size_t depth, Elements& out);
void extract_rust_node(TSNode node, std::string_view text, std::size_t depth, Elements& out);
void extract_go_node(TSNode node, std::string_view text, std::size_t depth, Elements& out);
void extract_python_node(TSNode node, std::string_view text, std::size_t depth, Elements& out);

using ExtractNode = void (*)(TSNode node, std::string_view text, std::size_t depth, Elements& out);

// Runs `extract` on each named child of `node` (at `depth`) while they lie within the depth limit.
void extract_children(TSNode node, std::string_view text, std::size_t depth, ExtractNode extract,
                      Elements& out);

// What `extract` finds in the named children of `node`'s "body"; none without one.
Elements extract_body(TSNode node, std::string_view text, std::size_t depth, ExtractNode extract);

// Hands the root to the language's extractor.
void extract_language_elements(TSNode root, std::string_view text, std::string_view language,
                               Elements& out);

} // namespace tarn::workspace::scan
