/*
 * Runs SQL with JSON values as its parameters. bind_values() first binds by position and then
 * corrects statements whose parameters are all numbered; prepare_bound() adds preparation, and
 * run_bound() and for_each_row() add the stepping. Each stage puts the caller's failure text in
 * front of its own errors, so an error passed up from an earlier stage is returned without a
 * second prefix.
 */
#include "platform/sqlite/values.hpp"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/try.hpp"

namespace tarn::platform::sqlite {

namespace {

constexpr auto kInt64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// nlohmann::json keeps object keys sorted by byte, which is the order the text promises.
std::string sorted_compact_text(const Json& value) {
    return to_json_text(nlohmann::json(value));
}

Status bind_value(Statement& statement, int index, const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
    // A discarded value is what nlohmann's parser leaves after a failed parse without exceptions;
    // it is bound like null.
    case Json::value_t::discarded:
        return statement.bind_null(index);
    case Json::value_t::boolean:
        return statement.bind_int64(index, value.get<bool>() ? 1 : 0);
    case Json::value_t::number_integer:
        return statement.bind_int64(index, value.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
        auto number = value.get<std::uint64_t>();
        // 9223372036854775807 still fits and is bound as an integer, while 9223372036854775808
        // becomes text, since a cast would make it negative.
        if (number <= kInt64Max) {
            return statement.bind_int64(index, static_cast<std::int64_t>(number));
        }
        return statement.bind_text(index, std::to_string(number));
    }
    case Json::value_t::number_float:
        return statement.bind_double(index, value.get<double>());
    case Json::value_t::string:
        return statement.bind_text(index, value.get_ref<const std::string&>());
    case Json::value_t::array:
    case Json::value_t::object:
    case Json::value_t::binary:
        return statement.bind_text(index, sorted_compact_text(value));
    }
    return statement.bind_null(index);
}

// `error` read as "{failure}: {error}" when a failure is given.
std::string with_failure(std::string_view failure, std::string error) {
    return failure.empty() ? std::move(error) : fmt::format("{}: {}", failure, error);
}

// The value number of a parameter written "$3", ":3" or "@3"; nullopt for other names.
std::optional<std::size_t> numbered_parameter(std::string_view name) {
    // A plain "?" arrives as an empty name and "?3" starts with a question mark, so neither counts
    // here. SQLite already places "?3" at index 3.
    if (name.size() < 2 || (name[0] != '$' && name[0] != ':' && name[0] != '@')) {
        return std::nullopt;
    }
    std::size_t number = 0;
    const auto digits = name.substr(1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // The whole rest of the name must be a number from 1 up: "$3" gives 3, while "$3a", "$0" and a
    // number too large for size_t give none.
    if (error != std::errc{} || end != digits.data() + digits.size() || number == 0) {
        return std::nullopt;
    }
    return number;
}

// SQLite numbers named parameters by first appearance, so "… $2 … $1" would take the values the
// wrong way round. When every parameter is numbered, each takes the value of its own number.
Status bind_by_numbers(Statement& statement, std::span<const Json> values) {
    const int count = statement.parameter_count();
    std::vector<std::size_t> numbers;
    for (int index = 1; index <= count; ++index) {
        auto number = numbered_parameter(statement.parameter_name(index));
        if (!number) {
            // One parameter without a number leaves the binding by position as it is. Nothing has
            // been rebound yet, because the numbers are collected before the second loop.
            return {};
        }
        numbers.push_back(*number);
    }
    for (int index = 1; index <= count; ++index) {
        const std::size_t number = numbers[static_cast<std::size_t>(index - 1)];
        // The pass by position has already given this parameter the right value.
        if (number == static_cast<std::size_t>(index)) {
            continue;
        }
        // For "$2 … $1" with values a, b, index 1 has number 2 and is rebound to b, then index 2
        // to a. A number past the values gets NULL, which also replaces what the first pass put
        // there: "$5" with a single value ends up NULL.
        TARN_CHECK(number <= values.size() ? bind_value(statement, index, values[number - 1])
                                           : statement.bind_null(index));
    }
    return {};
}

} // namespace

Status bind_values(Statement& statement, std::span<const Json> values) {
    int index = 1;
    for (const auto& value : values) {
        // One value too many makes SQLite refuse the index, which ends the run with its error.
        // With too few, the remaining parameters stay untouched, and SQLite reads an unbound
        // parameter as NULL.
        TARN_CHECK(bind_value(statement, index++, value));
    }
    return bind_by_numbers(statement, values);
}

Result<Statement> prepare_bound(Connection& connection, std::string_view sql,
                                std::span<const Json> values, std::string_view failure) {
    auto statement = connection.prepare(sql);
    if (!statement) {
        return fail(with_failure(failure, std::move(statement.error())));
    }
    if (auto bound = bind_values(*statement, values); !bound) {
        return fail(with_failure(failure, std::move(bound.error())));
    }
    return statement;
}

Result<Statement> prepare_bound(Connection& connection, std::string_view sql,
                                std::initializer_list<Json> values, std::string_view failure) {
    // The span points into the list's array, which lives until the call ends; that is enough, as
    // text is copied when bound.
    return prepare_bound(connection, sql, std::span(values.begin(), values.size()), failure);
}

Result<bool> step_row(Statement& statement, std::string_view failure) {
    auto row = statement.step();
    if (!row) {
        return fail(with_failure(failure, std::move(row.error())));
    }
    return row;
}

Status run_bound(Connection& connection, std::string_view sql, std::span<const Json> values,
                 std::string_view failure) {
    TARN_TRY(statement, prepare_bound(connection, sql, values, failure));
    while (true) {
        TARN_TRY(row, step_row(statement, failure));
        if (!row) {
            return {};
        }
    }
}

Status run_bound(Connection& connection, std::string_view sql, std::initializer_list<Json> values,
                 std::string_view failure) {
    return run_bound(connection, sql, std::span(values.begin(), values.size()), failure);
}

Status for_each_row(Connection& connection, std::string_view sql, std::span<const Json> values,
                    std::string_view failure, const std::function<Status(const RowReader&)>& row,
                    std::optional<std::size_t> max_rows) {
    TARN_TRY(statement, prepare_bound(connection, sql, values, failure));
    const RowReader reader(statement);
    // The limit is tested before stepping: a limit of 2 takes at most two steps, and a limit of 0
    // prepares and binds the statement but never runs it.
    for (std::size_t seen = 0; !max_rows || seen < *max_rows; ++seen) {
        TARN_TRY(more, step_row(statement, failure));
        if (!more) {
            break;
        }
        // The same reader serves each row, so views taken from it must not be kept past the
        // callback.
        TARN_CHECK(row(reader));
    }
    return {};
}

} // namespace tarn::platform::sqlite
