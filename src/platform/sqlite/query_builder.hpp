#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.hpp"

namespace tarn::platform::sqlite {

// A statement assembled piece by piece: fixed text is appended as text, every outside value as a
// "?" placeholder with its value, never spliced into the text.
class QueryBuilder {
public:
    QueryBuilder& text(std::string_view sql) {
        sql_ += sql;
        return *this;
    }

    QueryBuilder& value(Json bound) {
        sql_ += '?';
        values_.push_back(std::move(bound));
        return *this;
    }

    // "?, ?, …" with one value each.
    QueryBuilder& values(const std::vector<std::string>& bound) {
        for (std::size_t i = 0; i < bound.size(); ++i) {
            if (i > 0) {
                sql_ += ", ";
            }
            value(bound[i]);
        }
        return *this;
    }

    // Another statement's pieces, its values in their order.
    QueryBuilder& append(const QueryBuilder& other) {
        sql_ += other.sql_;
        values_.insert(values_.end(), other.values_.begin(), other.values_.end());
        return *this;
    }

    const std::string& sql() const { return sql_; }
    const std::vector<Json>& bound_values() const { return values_; }

private:
    std::string sql_;
    std::vector<Json> values_;
};

} // namespace tarn::platform::sqlite
