/*
 * Turns Rust syntax nodes into outline elements. Only an `impl` gets children, taken from its
 * body; functions, structs, enums and traits end the walk, so a trait's methods are not listed.
 * Unrecognised kinds are walked through, and the items of a `mod` therefore land in the
 * surrounding list.
 */
#include "workspace/scan/extractors.hpp"
#include "workspace/scan/syntax_helpers.hpp"

namespace tarn::workspace::scan {

void extract_rust_node(TSNode node, std::string_view text, std::size_t depth, Elements& out) {
    const std::string_view kind = ts_node_type(node);
    if (kind == "function_item") {
        out.push_back(make_element(node, "function", name_or(node, text, "function"),
                                   concise_signature(node, text), {}));
    } else if (kind == "struct_item") {
        out.push_back(named_declaration(node, "struct", name_or(node, text, "struct")));
    } else if (kind == "enum_item") {
        out.push_back(named_declaration(node, "enum", name_or(node, text, "enum")));
    } else if (kind == "trait_item") {
        out.push_back(named_declaration(node, "trait", name_or(node, text, "trait")));
    } else if (kind == "impl_item") {
        // Named after the implementing type: `impl Display for Point` is listed as `Point`, with
        // its methods as "function" children.
        out.push_back(named_declaration(node, "impl",
                                        child_text(node, "type", text).value_or("impl"),
                                        extract_body(node, text, depth, extract_rust_node)));
    } else if (kind == "use_declaration") {
        out.push_back(make_element(node, "import", concise_signature(node, text), {}, {}));
    } else {
        extract_children(node, text, depth, extract_rust_node, out);
    }
}

} // namespace tarn::workspace::scan
