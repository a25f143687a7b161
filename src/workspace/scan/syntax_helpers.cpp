/*
 * Turns tree-sitter nodes into the names, signatures and positions of code-map elements. The node
 * functions fetch children and cut their text out of the source, so the source passed in must be
 * the one the tree was parsed from. Names and signatures are then put on one line and shortened,
 * and make_element combines them with the node's position.
 */
#include "workspace/scan/syntax_helpers.hpp"

#include <cstring>

#include <fmt/format.h>

#include "platform/text/lines.hpp"
#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::workspace::scan {

namespace {

using platform::text::trim_unicode_whitespace;

// The first `count` characters and "..." when `text` is longer than `limit` bytes.
std::string shorten(std::string text, std::size_t limit, std::size_t count) {
    // The limit counts bytes but the cut counts characters, so a character is never split. For
    // ASCII text, 117 characters and the dots make 120 bytes again.
    if (text.size() <= limit) {
        return text;
    }
    std::string_view rest = text;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count && !rest.empty(); ++i) {
        const std::size_t length = platform::text::next_utf8_char(rest).length;
        kept += length;
        rest.remove_prefix(length);
    }
    return text.substr(0, kept) + "...";
}

std::string collapse_white_space(std::string_view text) {
    std::string collapsed;
    bool pending_space = false;
    while (!text.empty()) {
        const auto next = platform::text::next_utf8_char(text);
        if (platform::text::is_unicode_white_space(next.code_point)) {
            // A space is only noted here and written before the next visible character. White
            // space at the start and end therefore disappears: "  a \n b " becomes "a b".
            pending_space = !collapsed.empty();
        } else {
            if (pending_space) {
                collapsed += ' ';
                pending_space = false;
            }
            collapsed.append(text.substr(0, next.length));
        }
        text.remove_prefix(next.length);
    }
    return collapsed;
}

// Trims on both sides of the colon step, so "def f(x) :" loses the colon and then the space before
// it.
std::string_view trim_trailing_colons(std::string_view text) {
    text = trim_unicode_whitespace(text);
    while (!text.empty() && text.back() == ':') {
        text.remove_suffix(1);
    }
    return trim_unicode_whitespace(text);
}

} // namespace

std::vector<TSNode> named_children(TSNode node) {
    std::vector<TSNode> children;
    const std::uint32_t count = ts_node_named_child_count(node);
    children.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        children.push_back(ts_node_named_child(node, i));
    }
    return children;
}

// Turns tree-sitter's null node into an empty optional, so callers need not test for it
// themselves.
std::optional<TSNode> field_child(TSNode node, const char* field) {
    const TSNode child =
        ts_node_child_by_field_name(node, field, static_cast<std::uint32_t>(std::strlen(field)));
    if (ts_node_is_null(child)) {
        return std::nullopt;
    }
    return child;
}

// The result is a view into `text` and is valid only as long as that text is.
std::string_view node_text(TSNode node, std::string_view text) {
    const std::uint32_t start = ts_node_start_byte(node);
    const std::uint32_t end = ts_node_end_byte(node);
    if (start > end || end > text.size()) {
        return {};
    }
    return text.substr(start, end - start);
}

std::optional<std::string> child_text(TSNode node, const char* field, std::string_view text) {
    const auto child = field_child(node, field);
    if (!child) {
        return std::nullopt;
    }
    // White space is collapsed first, so indentation inside a name does not count towards the
    // limit.
    std::string collapsed = shorten(collapse_white_space(node_text(*child, text)), 120, 117);
    if (collapsed.empty()) {
        return std::nullopt;
    }
    return collapsed;
}

// A Python header split as "def add(a," and "b):" is joined to "def add(a, b):" and returned as
// "def add(a, b)".
std::string concise_signature(TSNode node, std::string_view text) {
    std::string result;
    for (const auto raw : platform::text::split_lines(node_text(node, text))) {
        const std::string_view line = trim_unicode_whitespace(raw);
        if (line.empty()) {
            continue;
        }
        if (!result.empty()) {
            result += ' ';
        }
        result.append(line);
        if (line.back() == ':' || line.back() == '{' || result.size() > 180) {
            break;
        }
    }
    // Needed for a body that starts on the header's line: "fn a() { b() }" does not end in "{",
    // yet it must give "fn a()".
    if (const auto brace = result.find('{'); brace != std::string::npos) {
        result.resize(brace);
    }
    return shorten(std::string(trim_trailing_colons(result)), 180, 177);
}

bool is_kind(std::string_view kind, std::initializer_list<std::string_view> kinds) {
    for (const auto candidate : kinds) {
        if (kind == candidate) {
            return true;
        }
    }
    return false;
}

// The fallback also covers a name that exists but is blank, since child_text returns none for it.
std::string name_or(TSNode node, std::string_view text, const char* fallback) {
    return child_text(node, "name", text).value_or(fallback);
}

ContextScoutCodeElement named_declaration(TSNode node, const char* type, std::string name,
                                          std::vector<ContextScoutCodeElement> children) {
    // Built before the name is moved into the element on the next line.
    std::string signature = fmt::format("{} {}", type, name);
    return make_element(node, type, std::move(name), std::move(signature), std::move(children));
}

ContextScoutCodeElement make_element(TSNode node, std::string type, std::string name,
                                     std::optional<std::string> signature,
                                     std::vector<ContextScoutCodeElement> children) {
    const TSPoint start = ts_node_start_point(node);
    const TSPoint end = ts_node_end_point(node);
    // concise_signature may return an empty string, which is stored as no signature.
    if (signature && trim_unicode_whitespace(*signature).empty()) {
        signature.reset();
    }
    return {std::move(type), std::move(name), std::move(signature), start.row + 1ull,
            end.row + 1ull,  start.column,    end.column,           std::move(children)};
}

} // namespace tarn::workspace::scan
