#pragma once

#include <string>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/result.hpp"
#include "platform/sqlite/statement.hpp"

namespace tarn::sqlite_service {

// Turns the rows of one statement into JSON objects. The key order (ascending bytes, a later
// column of the same name replacing an earlier one) is worked out once from the column names.
class RowConverter {
public:
    explicit RowConverter(const platform::sqlite::Statement& statement);

    // The current row: NULL as null, INTEGER as a 64-bit integer, REAL as a number, TEXT as a
    // string, BLOB as an array of bytes. The first column in column order that cannot be
    // converted fails the row ("Cannot encode non-finite SQLite float value: {}", "Failed to
    // decode SQLite text column: {}").
    Result<Json> convert(const platform::sqlite::Statement& statement);

private:
    struct Key {
        std::string name;
        int column;
    };

    std::vector<Key> keys_;
    std::vector<Json> values_;
};

// One row without a prepared converter.
Result<Json> sqlite_row_to_json(const platform::sqlite::Statement& statement);

}  // namespace tarn::sqlite_service
