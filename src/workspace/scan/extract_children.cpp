/*
 * Shared descent for the language extractors, which call back into it for nested nodes; the depth
 * limit here bounds that mutual recursion.
 */
#include "workspace/scan/extractors.hpp"
#include "workspace/scan/syntax_helpers.hpp"

namespace tarn::workspace::scan {

void extract_children(TSNode node, std::string_view text, std::size_t depth, ExtractNode extract,
                      Elements& out) {
    if (depth >= kMaxSyntaxDepth) {
        return;
    }
    for (const TSNode child : named_children(node)) {
        extract(child, text, depth + 1, out);
    }
}

Elements extract_body(TSNode node, std::string_view text, std::size_t depth, ExtractNode extract) {
    Elements found;
    if (const auto body = field_child(node, "body"); body && depth < kMaxSyntaxDepth) {
        // The body is a level of its own: for a class at depth 2, its members are extracted at
        // depth 4.
        extract_children(*body, text, depth + 1, extract, found);
    }
    return found;
}

} // namespace tarn::workspace::scan
