/*
 * Builds pieces of SQL text out of table and column names. Identifiers and literals share one
 * quoting routine, and the JSON and list builders apply it to every column name, so names
 * containing quotes or spaces keep their meaning.
 */
#include "sync/sql/sql_text.hpp"

namespace tarn::sync::sql {

namespace {

// Doubling is SQL's escape for a quote inside quotes: with the double quote, a"b becomes "a""b".
// The reserved size is exact when nothing needs doubling.
std::string quote_with(std::string_view text, char quote) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted.push_back(quote);
    for (char c : text) {
        if (c == quote) {
            quoted.push_back(quote);
        }
        quoted.push_back(c);
    }
    quoted.push_back(quote);
    return quoted;
}

} // namespace

std::string quote_identifier(std::string_view name) {
    return quote_with(name, '"');
}

std::string quote_text_literal(std::string_view text) {
    return quote_with(text, '\'');
}

std::string build_prefixed_json_object_expression(std::string_view prefix,
                                                  std::span<const std::string> columns) {
    std::string expression = "json_object(";
    bool first = true;
    for (const auto& column : columns) {
        if (!first) {
            expression += ", ";
        }
        first = false;
        expression += quote_text_literal(column);
        expression += ", ";
        if (!prefix.empty()) {
            // The prefix goes in unquoted, so it has to be a plain SQL name such as NEW.
            expression += prefix;
            expression += '.';
        }
        expression += quote_identifier(column);
    }
    expression += ')';
    return expression;
}

std::string build_json_object_expression(std::span<const std::string> columns) {
    return build_prefixed_json_object_expression("", columns);
}

std::string join_quoted_identifiers(std::span<const std::string> columns,
                                    std::string_view separator) {
    std::string joined;
    for (const auto& column : columns) {
        // An empty result reliably marks the first column, since even an empty name is quoted to
        // two characters.
        if (!joined.empty()) {
            joined += separator;
        }
        joined += quote_identifier(column);
    }
    return joined;
}

} // namespace tarn::sync::sql
