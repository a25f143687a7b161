#pragma once

#include <cstddef>
#include <string_view>

// tree-sitter 0.20.7 corrupts its heap when it recovers from an error with about 65,535 nodes
// open on its stack: as many unclosed brackets, or a chain of prefix operators as long. Texts
// are measured before they are parsed, and a text that may come near is not parsed at all.
namespace tarn::workspace::scan {

// The most open nodes a parsed text may have (a file nesting 60,000 brackets deep still does).
inline constexpr std::size_t kMaxOpenSyntax = 64'000;

// An upper estimate of the nodes a parser holds open at once while it reads `text` in the
// language ("typescript", "javascript", "python", "go" or "rust"). Every token counts until the
// bracket around it closes, as does each closed group, so a chain of operators counts in full;
// strings and comments count once each, their brackets not at all.
std::size_t open_syntax_estimate(std::string_view text, std::string_view language);

} // namespace tarn::workspace::scan
