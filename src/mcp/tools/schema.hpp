#pragma once

#include <initializer_list>
#include <string_view>
#include <utility>

#include "platform/json/json.hpp"

// Small builders of the catalog's JSON Schema pieces.
namespace tarn::mcp::tools::schema {

// {"type": type} with "description" when it is not empty.
Json typed(std::string_view type, std::string_view description = {});
// A type that also accepts null: {"type": [type, "null"], "description"}.
Json nullable(std::string_view type, std::string_view description);
// typed() with an "enum" of strings.
Json one_of(std::initializer_list<std::string_view> values, std::string_view description = {});
// {"type": "array", "items": items} with "description" when it is not empty.
Json array_of(Json items, std::string_view description = {});
Json string_array(std::string_view description = {});

using Properties = std::initializer_list<std::pair<std::string_view, Json>>;

// {"type": "object", "properties"}, and "required" in the second form (also when empty).
Json object(Json properties);
Json object(Json properties, std::initializer_list<std::string_view> required);
Json properties(Properties entries);

// {"name", "description", "inputSchema"}.
Json tool(std::string_view name, std::string_view description, Json input_schema);

} // namespace tarn::mcp::tools::schema
