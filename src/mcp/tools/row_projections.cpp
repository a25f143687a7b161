#include "mcp/tools/row_projections.hpp"

#include <initializer_list>
#include <string_view>

namespace tarn::mcp::tools {

namespace {

enum class Kind { Text, Nullable };

struct Column {
    std::string_view name;
    Kind kind;
};

// Columns given in ascending order of their names, which are also the keys.
Json project(const RowReader& row, std::initializer_list<Column> columns) {
    Json object = Json::object();
    for (const auto& column : columns) {
        const auto value = row.text(column.name);
        if (value) {
            object[std::string(column.name)] = *value;
        } else {
            object[std::string(column.name)] = column.kind == Kind::Text ? Json("") : Json(nullptr);
        }
    }
    return object;
}

} // namespace

Json shortcut_row_to_json(const RowReader& row) {
    return project(row, {{"bot_id", Kind::Nullable},
                         {"created_at", Kind::Text},
                         {"description", Kind::Text},
                         {"id", Kind::Text},
                         {"input_hint", Kind::Nullable},
                         {"name", Kind::Text},
                         {"prompt_template", Kind::Text},
                         {"scope_type", Kind::Text},
                         {"updated_at", Kind::Text}});
}

Json conversation_row_to_json(const RowReader& row) {
    return project(row, {{"bot_id", Kind::Nullable},
                         {"created_at", Kind::Text},
                         {"id", Kind::Text},
                         {"model", Kind::Nullable},
                         {"provider_id", Kind::Nullable},
                         {"session_id", Kind::Nullable},
                         {"system_prompt", Kind::Nullable},
                         {"title", Kind::Text},
                         {"updated_at", Kind::Text},
                         {"workspace_path", Kind::Nullable}});
}

} // namespace tarn::mcp::tools
