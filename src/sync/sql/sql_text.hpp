#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tarn::sync::sql {

// "name" with every double quote doubled.
std::string quote_identifier(std::string_view name);

// 'text' with every single quote doubled.
std::string quote_text_literal(std::string_view text);

// json_object('a', "a", 'b', "b"): the row's values under their column names; json_object()
// for no columns.
std::string build_json_object_expression(std::span<const std::string> columns);

// The same over a trigger's row: json_object('a', NEW."a", …) for the prefix NEW.
std::string build_prefixed_json_object_expression(std::string_view prefix,
                                                  std::span<const std::string> columns);

// The quoted identifiers of `columns` joined by `separator`.
std::string join_quoted_identifiers(std::span<const std::string> columns,
                                    std::string_view separator);

} // namespace tarn::sync::sql
