/*
 * Turns a JSON value into an index in the caller's list of names: the value's shape is settled
 * first, then the name is looked up, and the list is spelled out only for an error.
 */
#include "platform/json/variant.hpp"

#include <string>

#include <fmt/format.h>

#include "platform/json/record.hpp"

namespace tarn::json {

namespace {

std::string expected_names(std::span<const std::string_view> names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // A single name gets no separator, and two names get only the last one: `a` or `b`.
        if (i > 0) {
            text += i + 1 == names.size() ? " or " : ", ";
        }
        text += fmt::format("`{}`", names[i]);
    }
    return text;
}

Result<std::size_t> find_variant(std::string_view name, std::span<const std::string_view> names) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) {
            return i;
        }
    }
    return fail(fmt::format("unknown variant `{}`, expected {}", name, expected_names(names)));
}

} // namespace

Result<std::size_t> read_variant(const Json& value, std::span<const std::string_view> names,
                                 std::string_view enum_name) {
    if (value.is_string()) {
        return find_variant(value.get_ref<const std::string&>(), names);
    }
    if (value.is_object() && value.size() == 1) {
        auto index = find_variant(value.begin().key(), names);
        // The name is judged before its value, so {"x": 1} with x unlisted fails as an unknown
        // variant, not as a mismatch.
        if (index && !value.begin().value().is_null()) {
            return fail(mismatch(value.begin().value(), "unit variant"));
        }
        return index;
    }
    return fail(mismatch(value, fmt::format("enum {}", enum_name)));
}

} // namespace tarn::json
