/*
 * Turns Go syntax nodes into outline elements. The walk descends through kinds it does not
 * recognise and stops at those it does, so functions, methods and types become a flat list, and
 * whatever is declared inside a function body is left out.
 */
#include "workspace/scan/extractors.hpp"
#include "workspace/scan/syntax_helpers.hpp"

namespace tarn::workspace::scan {

namespace {

// Labels the type by the node on its right-hand side: `type A struct{}` is a struct, while `type B
// int` falls back to "type", as does a spec without that field.
ContextScoutCodeElement type_spec_element(TSNode spec, std::string_view text) {
    const auto type = field_child(spec, "type");
    const std::string_view type_kind = type ? ts_node_type(*type) : "";
    const char* element_type = type_kind == "struct_type"      ? "struct"
                               : type_kind == "interface_type" ? "interface"
                                                               : "type";
    return make_element(spec, element_type, name_or(spec, text, "type"),
                        concise_signature(spec, text), {});
}

} // namespace

void extract_go_node(TSNode node, std::string_view text, std::size_t depth, Elements& out) {
    const std::string_view kind = ts_node_type(node);
    if (kind == "function_declaration") {
        out.push_back(make_element(node, "function", name_or(node, text, "function"),
                                   concise_signature(node, text), {}));
    } else if (kind == "method_declaration") {
        out.push_back(make_element(node, "method", name_or(node, text, "method"),
                                   concise_signature(node, text), {}));
    } else if (kind == "type_declaration") {
        // One grouped `type ( ... )` declaration can hold several specs, each giving its own
        // element.
        for (const TSNode child : named_children(node)) {
            if (std::string_view(ts_node_type(child)) == "type_spec") {
                out.push_back(type_spec_element(child, text));
            }
        }
    } else if (kind == "import_declaration") {
        // A grouped import gives a single element, however many packages it names.
        out.push_back(make_element(node, "import", "import", {}, {}));
    } else {
        extract_children(node, text, depth, extract_go_node, out);
    }
}

} // namespace tarn::workspace::scan
