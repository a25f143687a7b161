/*
 * Binds JSON values to the parameters of a SQLite statement in two passes. The first goes by
 * position; the second rebinds the parameters whose written number differs from their position,
 * but only if every parameter carries a number. The JSON type of a value picks the SQLite type,
 * and the first failed bind ends the work with its error.
 */
#include "database/sessions/values.hpp"
#include "platform/try.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

namespace tarn::database::sessions {

namespace {

constexpr auto kInt64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// nlohmann::json keeps object keys sorted by byte, which is the order the text promises.
std::string sorted_compact_text(const Json& value) {
    // The conversion reaches nested objects too: {"b":1,"a":{"d":2,"c":3}} becomes
    // {"a":{"c":3,"d":2},"b":1}.
    return to_json_text(nlohmann::json(value));
}

Status bind_value(platform::sqlite::Statement& statement, int index, const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return statement.bind_null(index);
    case Json::value_t::boolean:
        return statement.bind_int64(index, value.get<bool>() ? 1 : 0);
    case Json::value_t::number_integer:
        return statement.bind_int64(index, value.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
        auto number = value.get<std::uint64_t>();
        // 9223372036854775807 still binds as an integer; 9223372036854775808 goes in as text,
        // because the cast would turn it negative.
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

}  // namespace

namespace {

// The value number of a parameter written "$3", ":3" or "@3"; nullopt for other names.
std::optional<std::size_t> numbered_parameter(std::string_view name) {
    if (name.size() < 2 || (name[0] != '$' && name[0] != ':' && name[0] != '@')) {
        return std::nullopt;
    }
    std::size_t number = 0;
    const auto digits = name.substr(1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // Everything after the marker must be digits, so "$3x" has no number, while "$03" counts as 3.
    // Zero is refused because values are looked up at number - 1.
    if (error != std::errc{} || end != digits.data() + digits.size() || number == 0) {
        return std::nullopt;
    }
    return number;
}

// SQLite numbers named parameters by first appearance, so "… $2 … $1" would take the values the
// wrong way round. When every parameter is numbered, each takes the value of its own number.
Status bind_by_numbers(platform::sqlite::Statement& statement, std::span<const Json> values) {
    const int count = statement.parameter_count();
    std::vector<std::size_t> numbers;
    for (int index = 1; index <= count; ++index) {
        auto number = numbered_parameter(statement.parameter_name(index));
        if (!number) {
            // One parameter without such a number, for instance ":id" or "?3", leaves all bindings
            // as the first pass made them.
            return {};
        }
        numbers.push_back(*number);
    }
    for (int index = 1; index <= count; ++index) {
        const std::size_t number = numbers[static_cast<std::size_t>(index - 1)];
        if (number == static_cast<std::size_t>(index)) {
            continue;
        }
        // For "… $2 … $1" with values a and b the numbers are 2, 1: parameter 1 is rebound from a
        // to b, parameter 2 from b to a. A number past the last value gets NULL, replacing
        // whatever its position was given.
        TARN_CHECK(number <= values.size() ? bind_value(statement, index, values[number - 1])
                                           : statement.bind_null(index));
    }
    return {};
}

}  // namespace

Status bind_values(platform::sqlite::Statement& statement, std::span<const Json> values) {
    int index = 1;
    for (const auto& value : values) {
        // SQLite counts parameters from 1. A value beyond the last parameter fails here, before
        // any rebinding by number.
        TARN_CHECK(bind_value(statement, index++, value));
    }
    return bind_by_numbers(statement, values);
}

} // namespace tarn::database::sessions
