/*
 * Extends a query under construction so that its text and its parameter values grow together. The
 * other functions go through the overload that takes a value, which keeps the numbering in step
 * with the list.
 */
#include "sync/sql/sql_value.hpp"

#include "sync/sql/sql_text.hpp"

namespace tarn::sync::sql {

void bind_json_value(BoundSql& query, Json value) {
    // The value is added before the number is written because SQLite counts parameters from 1: the
    // third value gets ?3.
    query.values.push_back(std::move(value));
    query.sql += '?';
    query.sql += std::to_string(query.values.size());
}

void bind_json_value(BoundSql& query, const Json* value) {
    bind_json_value(query, value == nullptr ? Json(nullptr) : *value);
}

void bind_json_values(BoundSql& query, std::initializer_list<Json> values) {
    bool first = true;
    for (const auto& value : values) {
        if (!first) {
            query << ", ";
        }
        first = false;
        bind_json_value(query, value);
    }
}

// With two values already bound, key columns a and b append "a" = ?3 AND "b" = ?4. An empty column
// list appends nothing.
void append_pk_condition(BoundSql& query, std::span<const std::string> pk_columns,
                         const SyncRow& pk) {
    bool first = true;
    for (const auto& column : pk_columns) {
        if (!first) {
            query << " AND ";
        }
        first = false;
        query << quote_identifier(column) << " = ";
        auto value = pk.find(column);
        bind_json_value(query, value == pk.end() ? nullptr : &value->second);
    }
}

} // namespace tarn::sync::sql
