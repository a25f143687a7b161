#pragma once

#include <tree_sitter/api.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/scan/records.hpp"

namespace tarn::workspace::scan {

std::vector<TSNode> named_children(TSNode node);

// The child in `field`, if any.
std::optional<TSNode> field_child(TSNode node, const char* field);

// The node's source text; empty when its bytes lie outside `text`.
std::string_view node_text(TSNode node, std::string_view text);

// The child's text with white space runs collapsed, cut to 117 characters and "..." past 120
// bytes; none when missing or empty.
std::optional<std::string> child_text(TSNode node, const char* field, std::string_view text);

// The declaration's header on one line: lines joined until one ends in ":" or "{" (or the text
// passes 180 bytes), cut before the first "{", trailing ":" removed; may be "".
std::string concise_signature(TSNode node, std::string_view text);

// Whether `kind` is one of `kinds`.
bool is_kind(std::string_view kind, std::initializer_list<std::string_view> kinds);

// child_text of the "name" field, or `fallback`.
std::string name_or(TSNode node, std::string_view text, const char* fallback);

// An element whose signature is "<type> <name>".
ContextScoutCodeElement named_declaration(TSNode node, const char* type, std::string name,
                                          std::vector<ContextScoutCodeElement> children = {});

ContextScoutCodeElement make_element(TSNode node, std::string type, std::string name,
                                     std::optional<std::string> signature,
                                     std::vector<ContextScoutCodeElement> children);

} // namespace tarn::workspace::scan
