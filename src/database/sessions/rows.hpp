#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "platform/sqlite/statement.hpp"

namespace tarn::database::sessions {

// One column's value of the current row, read once from the statement.
struct ColumnValue {
    int type = SQLITE_NULL;
    std::int64_t integer = 0;
    double real = 0;
    std::string_view text;
    std::span<const std::uint8_t> blob;
};

// Writes the rows of one statement as compact JSON objects, straight from the statement into
// text: a select may hold many rows, and building a JSON tree first costs more than the query.
// Keys stand in ascending byte order of the column names; of two columns with the same name the
// later one's value is written. Values: NULL as null, INTEGER as a 64-bit integer, REAL as a
// number, TEXT as a string, BLOB as an array of its bytes (0 to 255).
class RowJsonWriter {
public:
    explicit RowJsonWriter(const platform::sqlite::Statement& statement);

    // Appends the current row: its values are read first, then written into room sized for them.
    // The first column in column order that cannot be written fails the row, also one whose value
    // a later column of the same name replaces: "Cannot encode non-finite SQLite float value: {}",
    // "Failed to decode SQLite text column: {}". On failure `out` holds a partial row.
    Status append_row(const platform::sqlite::Statement& statement, std::string& out);

private:
    struct Key {
        // "{" or "," then the escaped name with its quotes and a colon, followed by padding, so
        // a short key is copied as one fixed-size block
        std::string padded;
        std::size_t size;
        int column;
    };

    static Status check_row(const platform::sqlite::Statement& statement);

    std::vector<Key> keys_;
    // Columns whose value a later column of the same name replaces; still read for errors.
    std::vector<int> shadowed_columns_;
    // The current row's values in key order; kept to save an allocation per row.
    std::vector<ColumnValue> values_;
};

} // namespace tarn::database::sessions
