/*
 * Writes database rows directly as indented JSON text, without building JSON values in between. A
 * fixed column list names the keys; each added row appends one object, and taking the text closes
 * the array.
 */
#include "mcp/tools/row_projections.hpp"

#include <array>

#include "platform/json/string_text.hpp"

namespace tarn::mcp::tools {

namespace {

// Given in ascending order of their names, which are also the keys.
constexpr std::array<Column, 9> kShortcutColumns{{
    {"bot_id", ColumnKind::Nullable},
    {"created_at", ColumnKind::Text},
    {"description", ColumnKind::Text},
    {"id", ColumnKind::Text},
    {"input_hint", ColumnKind::Nullable},
    {"name", ColumnKind::Text},
    {"prompt_template", ColumnKind::Text},
    {"scope_type", ColumnKind::Text},
    {"updated_at", ColumnKind::Text},
}};

constexpr std::array<Column, 10> kConversationColumns{{
    {"bot_id", ColumnKind::Nullable},
    {"created_at", ColumnKind::Text},
    {"id", ColumnKind::Text},
    {"model", ColumnKind::Nullable},
    {"provider_id", ColumnKind::Nullable},
    {"session_id", ColumnKind::Nullable},
    {"system_prompt", ColumnKind::Nullable},
    {"title", ColumnKind::Text},
    {"updated_at", ColumnKind::Text},
    {"workspace_path", ColumnKind::Nullable},
}};

} // namespace

std::span<const Column> shortcut_columns() {
    return kShortcutColumns;
}

std::span<const Column> conversation_columns() {
    return kConversationColumns;
}

void RowsText::add(const RowReader& row) {
    // Looks names up once for the whole statement, so one writer must not be fed rows of
    // statements with different columns.
    if (indexes_.empty()) {
        for (const auto& column : columns_) {
            indexes_.push_back(row.index(column.name).value_or(-1));
        }
    }
    // The text is just "[" until a row is added, so a size of 1 marks the first row, the one
    // without a leading comma.
    text_ += text_.size() == 1 ? "\n  {" : ",\n  {";
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        text_ += i == 0 ? "\n    " : ",\n    ";
        platform::json::append_json_string(text_, columns_[i].name);
        text_ += ": ";
        // A column the statement lacks and a value that cannot be read end up alike: a missing
        // `title` is written as "" and a missing `model` as null.
        const auto value = indexes_[i] < 0 ? std::nullopt : row.text_view_at(indexes_[i]);
        if (value) {
            platform::json::append_json_string(text_, *value);
        } else {
            text_ += columns_[i].kind == ColumnKind::Text ? "\"\"" : "null";
        }
    }
    text_ += "\n  }";
}

// Moves the text out, so the writer is used up. Without rows "[" becomes "[]"; otherwise the
// bracket goes on its own line.
std::string RowsText::take() && {
    text_ += text_.size() == 1 ? "]" : "\n]";
    return std::move(text_);
}

} // namespace tarn::mcp::tools
