/*
 * Turns a SQL script into single statements in two passes: whole comment lines go first, then the
 * remaining text is cut at semicolons. The order matters, because a semicolon inside a comment
 * line would otherwise split a statement.
 */
#include "database/migrations/split.hpp"

#include "platform/text/utf8.hpp"

namespace tarn::database::migrations {

namespace {

bool is_comment_line(std::string_view line) {
    return platform::text::trim_unicode_whitespace(line).starts_with("--");
}

// The script without its comment lines, lines joined by "\n" (a "\r" before "\n" is dropped).
std::string without_comment_lines(std::string_view script) {
    std::string kept;
    bool first = true;
    std::size_t start = 0;
    // With <=, a script ending in a line break still yields its last, empty line, and an empty
    // script yields one empty line.
    while (start <= script.size()) {
        std::size_t end = script.find('\n', start);
        const bool last = end == std::string_view::npos;
        std::string_view line = script.substr(start, last ? std::string_view::npos : end - start);
        if (!last && line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (!is_comment_line(line)) {
            if (!first) {
                kept += '\n';
            }
            kept += line;
            first = false;
        }
        if (last) {
            break;
        }
        start = end + 1;
    }
    return kept;
}

}  // namespace

std::vector<std::string> split_sql_statements(std::string_view script) {
    const std::string joined = without_comment_lines(script);
    std::vector<std::string> statements;
    std::string_view rest = joined;
    while (true) {
        // "A; B" gives "A", then finds no further semicolon, so substr takes the whole rest and
        // "B" is kept without a terminator.
        const std::size_t cut = rest.find(';');
        const std::string_view piece = platform::text::trim_unicode_whitespace(rest.substr(0, cut));
        if (!piece.empty()) {
            statements.emplace_back(piece);
        }
        if (cut == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(cut + 1);
    }
    return statements;
}

} // namespace tarn::database::migrations
