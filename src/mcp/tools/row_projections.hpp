#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sqlite/row_reader.hpp"

// The objects of the saved-data tools, one per database row, written straight into the text of
// their listing. Unreadable text columns give "", unreadable nullable ones null; keys come in
// ascending byte order.
namespace tarn::mcp::tools {

using platform::sqlite::RowReader;

enum class ColumnKind { Text, Nullable };

struct Column {
    std::string_view name;
    ColumnKind kind;
};

std::span<const Column> shortcut_columns();
std::span<const Column> conversation_columns();

// The rows of one statement as ok_json writes an array of their objects: indented by two spaces,
// "[]" without rows.
class RowsText {
public:
    explicit RowsText(std::span<const Column> columns) : columns_(columns) {}

    void add(const RowReader& row);
    std::string take() &&;

private:
    std::span<const Column> columns_;
    // Resolved on the first row, which has the statement's columns; -1 where there is none.
    std::vector<int> indexes_;
    std::string text_ = "[";
};

} // namespace tarn::mcp::tools
