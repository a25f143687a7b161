/*
 * Turns Python syntax nodes into outline elements. Classes carry what their body yields as
 * children, while function bodies are not entered, so nested functions do not appear. Other kinds
 * are walked through, which lists a function inside an `if` at the level around it.
 */
#include "workspace/scan/extractors.hpp"
#include "workspace/scan/syntax_helpers.hpp"

namespace tarn::workspace::scan {

void extract_python_node(TSNode node, std::string_view text, std::size_t depth, Elements& out) {
    const std::string_view kind = ts_node_type(node);
    if (kind == "function_definition") {
        out.push_back(make_element(node, "function", name_or(node, text, "function"),
                                   concise_signature(node, text), {}));
    } else if (kind == "class_definition") {
        out.push_back(named_declaration(node, "class", name_or(node, text, "class"),
                                        extract_body(node, text, depth, extract_python_node)));
    } else if (kind == "decorated_definition") {
        // The wrapper gives no element itself; the definition inside is sent back through this
        // function, and the decorators are passed over.
        for (const TSNode child : named_children(node)) {
            if (is_kind(ts_node_type(child), {"function_definition", "class_definition"})) {
                extract_python_node(child, text, depth + 1, out);
            }
        }
    } else if (is_kind(kind, {"import_statement", "import_from_statement"})) {
        out.push_back(make_element(node, "import", concise_signature(node, text), {}, {}));
    } else {
        extract_children(node, text, depth, extract_python_node, out);
    }
}

} // namespace tarn::workspace::scan
