#include "workspace/scan/extractors.hpp"
#include "workspace/scan/syntax_helpers.hpp"

namespace tarn::workspace::scan {

void extract_children(TSNode node, std::string_view text, ExtractNode extract, Elements& out) {
    for (const TSNode child : named_children(node)) {
        extract(child, text, out);
    }
}

Elements extract_body(TSNode node, std::string_view text, ExtractNode extract) {
    Elements found;
    if (const auto body = field_child(node, "body")) {
        extract_children(*body, text, extract, found);
    }
    return found;
}

} // namespace tarn::workspace::scan
