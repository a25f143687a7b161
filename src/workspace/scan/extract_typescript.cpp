/*
 * Turns TypeScript and JavaScript syntax nodes into outline elements. Classes and interfaces get
 * one level of children from their bodies, variable declarations yield an element per declarator,
 * and function bodies are not entered. Kinds without a branch are walked through by
 * extract_children, so a declaration behind `export` is found and listed at the same level as the
 * others.
 */
#include <initializer_list>
#include <string>

#include "workspace/scan/extractors.hpp"
#include "workspace/scan/syntax_helpers.hpp"

namespace tarn::workspace::scan {

namespace {

// The methods and properties in a class or interface body, told apart by their kinds;
// `unnamed_method` names a method without a name.
Elements members(TSNode node, std::string_view text,
                 std::initializer_list<std::string_view> method_kinds, const char* unnamed_method,
                 std::initializer_list<std::string_view> property_kinds) {
    Elements found;
    const auto body = field_child(node, "body");
    // A declaration without a body keeps its element and simply has no children.
    if (!body) {
        return found;
    }
    // Looks only at direct children of the body and drops kinds in neither list, so nothing inside
    // a method is reported.
    for (const TSNode member : named_children(*body)) {
        const std::string_view kind = ts_node_type(member);
        if (is_kind(kind, method_kinds)) {
            found.push_back(make_element(member, "method", name_or(member, text, unnamed_method),
                                         concise_signature(member, text), {}));
        } else if (is_kind(kind, property_kinds)) {
            found.push_back(
                make_element(member, "property", name_or(member, text, "property"), {}, {}));
        }
    }
    return found;
}

// Accepts signature kinds beside definitions, so abstract and overloaded methods without a body
// are listed too.
Elements class_members(TSNode node, std::string_view text) {
    return members(node, text,
                   {"method_definition", "method_signature", "abstract_method_signature"},
                   "<anonymous>",
                   {"public_field_definition", "property_definition", "property_signature",
                    "abstract_property_signature"});
}

// Interface bodies declare without implementing, so the definition kinds are missing from these
// lists.
Elements interface_members(TSNode node, std::string_view text) {
    return members(node, text, {"method_signature", "abstract_method_signature"}, "method",
                   {"property_signature"});
}

// Appends one element per declarator below `node`. In `const n = 1, f = () => n` the value kinds
// are `number` and `arrow_function`, so `n` is a variable and `f` a function; the test looks for
// "function" anywhere within the kind.
void extract_variable_declarators(TSNode node, std::string_view text, std::size_t depth,
                                  Elements& out) {
    // This recursion does not pass through extract_children and so has to enforce the depth limit
    // itself.
    if (depth >= kMaxSyntaxDepth) {
        return;
    }
    for (const TSNode child : named_children(node)) {
        if (std::string_view(ts_node_type(child)) != "variable_declarator") {
            extract_variable_declarators(child, text, depth + 1, out);
            continue;
        }
        const auto value = field_child(child, "value");
        const bool is_function = value && std::string_view(ts_node_type(*value)).find("function") !=
                                              std::string_view::npos;
        out.push_back(make_element(child, is_function ? "function" : "variable",
                                   name_or(child, text, "variable"), concise_signature(child, text),
                                   {}));
    }
}

} // namespace

void extract_typescript_node(TSNode node, std::string_view text, std::size_t depth, Elements& out) {
    const std::string_view kind = ts_node_type(node);
    if (is_kind(kind, {"function_declaration", "generator_function_declaration"})) {
        out.push_back(make_element(node, "function", name_or(node, text, "<anonymous>"),
                                   concise_signature(node, text), {}));
    } else if (kind == "class_declaration") {
        out.push_back(named_declaration(node, "class", name_or(node, text, "class"),
                                        class_members(node, text)));
    } else if (kind == "interface_declaration") {
        out.push_back(named_declaration(node, "interface", name_or(node, text, "interface"),
                                        interface_members(node, text)));
    } else if (kind == "type_alias_declaration") {
        out.push_back(named_declaration(node, "type", name_or(node, text, "type")));
    } else if (kind == "enum_declaration") {
        out.push_back(named_declaration(node, "enum", name_or(node, text, "enum")));
    } else if (is_kind(kind, {"lexical_declaration", "variable_declaration"})) {
        extract_variable_declarators(node, text, depth, out);
    } else if (kind == "import_statement") {
        // The statement's text goes in as the name, with no signature beside it.
        out.push_back(make_element(node, "import", concise_signature(node, text), {}, {}));
    } else {
        extract_children(node, text, depth, extract_typescript_node, out);
    }
}

} // namespace tarn::workspace::scan
