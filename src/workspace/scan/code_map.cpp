/*
 * Parses one source text with tree-sitter into a tree of code elements and renders such a tree as
 * indented text. extract_code_map picks a grammar, measures nesting, parses, then hands the root
 * node to the extractor for the language, which appends to one list. The other public functions
 * work on that list alone: one counts, the other writes lines. An unsupported language or a parse
 * without a tree gives an empty list, while excessive nesting is an error the caller can report.
 */
#include "workspace/scan/code_map.hpp"

#include <tree_sitter/api.h>

#include <memory>
#include <string>

#include "platform/text/utf8.hpp"

#include "workspace/scan/extractors.hpp"
#include "workspace/scan/open_syntax.hpp"
#include "workspace/scan/workspace_rules.hpp"

extern "C" {
const TSLanguage* tree_sitter_rust();
const TSLanguage* tree_sitter_go();
const TSLanguage* tree_sitter_python();
const TSLanguage* tree_sitter_javascript();
const TSLanguage* tree_sitter_typescript();
const TSLanguage* tree_sitter_tsx();
}

namespace tarn::workspace::scan {

namespace {

// The path matters only for TypeScript, where `app.tsx` gets the TSX grammar; nullptr tells the
// caller there is no outline to make.
const TSLanguage* grammar_for(std::string_view path, std::string_view language) {
    if (language == "go") {
        return tree_sitter_go();
    }
    if (language == "rust") {
        return tree_sitter_rust();
    }
    if (language == "python") {
        return tree_sitter_python();
    }
    if (language == "javascript") {
        return tree_sitter_javascript();
    }
    if (language == "typescript") {
        return lower_extension(path) == "tsx" ? tree_sitter_tsx() : tree_sitter_typescript();
    }
    return nullptr;
}

struct ParserDeleter {
    void operator()(TSParser* parser) const { ts_parser_delete(parser); }
};
struct TreeDeleter {
    void operator()(TSTree* tree) const { ts_tree_delete(tree); }
};

void write_lines(const Elements& elements, std::size_t depth, std::string& out) {
    for (const auto& element : elements) {
        // Skips the import together with its children; an import nested in another element is
        // still written.
        if (depth == 0 && element.type == "import") {
            continue;
        }
        const bool has_signature =
            element.signature &&
            !platform::text::trim_unicode_whitespace(*element.signature).empty();
        // `out` is shared by the whole recursion, so a break goes before each line but the first
        // and none ends the text.
        if (!out.empty()) {
            out += '\n';
        }
        out += std::string(depth * 2, ' ') + element.type + ": " +
               (has_signature ? *element.signature : element.name) + " [L" +
               std::to_string(element.start_line) + "-" + std::to_string(element.end_line) + "]";
        write_lines(element.children, depth + 1, out);
    }
}

} // namespace

void extract_language_elements(TSNode root, std::string_view text, std::string_view language,
                               Elements& out) {
    if (language == "go") {
        extract_go_node(root, text, 0, out);
    } else if (language == "rust") {
        extract_rust_node(root, text, 0, out);
    } else if (language == "python") {
        extract_python_node(root, text, 0, out);
    } else if (language == "typescript" || language == "javascript") {
        extract_typescript_node(root, text, 0, out);
    }
}

Result<Elements> extract_code_map(std::string_view path, std::string_view language,
                                  std::string_view text) {
    const TSLanguage* grammar = grammar_for(path, language);
    if (grammar == nullptr) {
        return Elements{};
    }
    // Must come before the parse, since the limit guards the parser itself.
    if (open_syntax_estimate(text, language) > kMaxOpenSyntax) {
        return fail(std::string(kTooDeepForCodeMap));
    }
    std::unique_ptr<TSParser, ParserDeleter> parser(ts_parser_new());
    if (!ts_parser_set_language(parser.get(), grammar)) {
        return Elements{};
    }
    // Nodes point into the tree, so it has to stay alive until extraction ends; declared after the
    // parser, it is also deleted before it.
    std::unique_ptr<TSTree, TreeDeleter> tree(ts_parser_parse_string(
        parser.get(), nullptr, text.data(), static_cast<std::uint32_t>(text.size())));
    if (!tree) {
        return Elements{};
    }
    Elements elements;
    extract_language_elements(ts_tree_root_node(tree.get()), text, language, elements);
    return elements;
}

std::uint64_t count_code_elements(const Elements& elements) {
    std::uint64_t count = 0;
    for (const auto& element : elements) {
        // A class with two methods adds 3; imports count too, though the text leaves top-level
        // ones out.
        count += 1 + count_code_elements(element.children);
    }
    return count;
}

std::string elements_to_code_map(const Elements& elements) {
    std::string text;
    write_lines(elements, 0, text);
    return text;
}

} // namespace tarn::workspace::scan
