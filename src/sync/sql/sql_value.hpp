#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.hpp"
#include "sync/types.hpp"

namespace tarn::sync::sql {

// SQL text under construction together with the values of its parameters, in order, to run
// with platform::sqlite::prepare_bound or run_bound.
struct BoundSql {
    std::string sql;
    std::vector<Json> values;

    BoundSql& operator<<(std::string_view text) {
        sql += text;
        return *this;
    }
};

// Appends one parameter for `value`; a missing value binds NULL. Values are bound by
// platform::sqlite::bind_values.
void bind_json_value(BoundSql& query, const Json* value);
void bind_json_value(BoundSql& query, Json value);

// Appends one parameter for each value, separated by ", ".
void bind_json_values(BoundSql& query, std::initializer_list<Json> values);

// Appends `"k1" = ?n AND "k2" = ?m` for the key columns with their values from `pk`; a column
// `pk` lacks binds NULL and so matches no row.
void append_pk_condition(BoundSql& query, std::span<const std::string> pk_columns,
                         const SyncRow& pk);

} // namespace tarn::sync::sql
