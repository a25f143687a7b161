/*
 * Converts between JSON and C++ values through `Codec`, whose specialisation is picked at compile
 * time from the C++ type. Codecs nest: optionals, vectors, maps and records call the codec of
 * their element or member type, so one call walks the whole tree. Reading stops at the first
 * error, whose text names the mismatch but not the path to it. A record takes part through its
 * `RecordFields` specialisation, written by hand or by the macro at the end, which has to be
 * declared before the record's codec is first used.
 */
#pragma once

// One declaration of a record's fields gives both directions:
//   read  — from an object (exact keys, unknown keys ignored, optional fields may be missing or
//           null) or from the positional array form (fields in declared order; a shorter array
//           leaves the optional tail out, unless the record's fields declare its `name`: then
//           the array holds every field, null standing in for an absent optional one);
//   write — an object with the fields in declared order.
//
//   struct Entry { std::string level; std::optional<Json> context; };
//   TARN_JSON_RECORD(Entry, level, context)
//
// Records whose JSON keys differ from member names specialise `RecordFields` by hand with
// `field("key", &T::member)`.

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "platform/json/json.hpp"
#include "platform/result.hpp"
#include "platform/try.hpp"

namespace tarn::json {

// Declared without a body, so a type that has no specialisation fails to compile instead of being
// converted in some default way.
template <class T>
struct Codec;

// `T` appears only in the result, so callers name it, as in `read<std::vector<int>>(value)`;
// `write` deduces it.
template <class T>
Result<T> read(const Json& value) {
    return Codec<T>::read(value);
}

template <class T>
Json write(const T& value) {
    return Codec<T>::write(value);
}

// Reads `value` into `target`, which keeps its value on an error.
template <class T>
Status read_into(const Json& value, T& target) {
    // Decoded into a separate value first, so an error halfway through a container or record
    // leaves `target` whole.
    auto decoded = Codec<T>::read(value);
    if (!decoded) {
        return fail(std::move(decoded.error()));
    }
    target = std::move(*decoded);
    return {};
}

// "null", "a string", ... as used in mismatch descriptions.
std::string describe(const Json& value);

// For the number 5 where a string is wanted: "invalid type: integer `5`, expected a string".
inline std::string mismatch(const Json& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe(value), expected);
}

// Ties a JSON key to a member. The key is not copied, so it has to outlive the field; string
// literals do.
template <class Owner, class Member>
struct Field {
    const char* key;
    Member Owner::*member;
};

// Lets the compiler deduce both types from the member pointer, so field lists need not spell them
// out.
template <class Owner, class Member>
constexpr Field<Owner, Member> field(const char* key, Member Owner::*member) {
    return {key, member};
}

template <class T>
struct RecordFields;  // specialised per record: static constexpr auto list = std::make_tuple(...)

// False, not a compile error, for a type without a `RecordFields` specialisation, which lets this
// concept select the record codec below.
template <class T>
concept Record = requires { RecordFields<T>::list; };

// Tells `read_field` which members may be missing; only `std::optional` itself counts.
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Null and an empty optional stand for each other. The null test comes before the inner codec, so
// `std::optional<Json>` reads null as empty, never as a held JSON null.
template <class T>
struct Codec<std::optional<T>> {
    static Result<std::optional<T>> read(const Json& value) {
        if (value.is_null()) {
            return std::optional<T>{};
        }
        TARN_TRY(inner, Codec<T>::read(value));
        return std::optional<T>(std::move(inner));
    }
    static Json write(const std::optional<T>& value) {
        return value ? Codec<T>::write(*value) : Json(nullptr);
    }
};

// Passes JSON through unchanged, null included. As a record member it still has to be present,
// unless wrapped in an optional.
template <>
struct Codec<Json> {
    static Result<Json> read(const Json& value) { return value; }
    static Json write(const Json& value) { return value; }
};

template <>
struct Codec<std::string> {
    static Result<std::string> read(const Json& value) {
        if (!value.is_string()) {
            return fail(mismatch(value, "a string"));
        }
        return value.get<std::string>();
    }
    static Json write(const std::string& value) { return value; }
};

// Takes true and false only; the numbers 0 and 1 are mismatches.
template <>
struct Codec<bool> {
    static Result<bool> read(const Json& value) {
        if (!value.is_boolean()) {
            return fail(mismatch(value, "a boolean"));
        }
        return value.get<bool>();
    }
    static Json write(bool value) { return value; }
};

// Integers of any width, range-checked before the cast so that none wraps. A floating point value
// is refused even when whole: 3.0 for a 32-bit signed type gives "invalid type: floating point
// `3.0`, expected i32".
template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct Codec<T> {
    static std::string type_name() {
        return fmt::format("{}{}", std::is_signed_v<T> ? 'i' : 'u', sizeof(T) * 8);
    }
    static Result<T> read(const Json& value) {
        // Tested first because nlohmann's `is_number_integer` is also true for unsigned values,
        // and those above the int64 maximum must be read as uint64. With an 8-bit unsigned type,
        // 300 > 255 gives "invalid value: integer `300`, expected u8".
        if (value.is_number_unsigned()) {
            auto number = value.get<std::uint64_t>();
            if (number > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
                return fail(fmt::format("invalid value: integer `{}`, expected {}", number,
                                        type_name()));
            }
            return static_cast<T>(number);
        }
        if (value.is_number_integer()) {
            auto number = value.get<std::int64_t>();
            // The lower bound is compared as signed: -1 fails for u16 since -1 < 0. The upper
            // bound is compared as unsigned, because the uint64 maximum does not fit in int64, and
            // only for positive numbers, because a negative one would turn into a huge value.
            if (number < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                (number > 0 && static_cast<std::uint64_t>(number) >
                                   static_cast<std::uint64_t>(std::numeric_limits<T>::max()))) {
                return fail(fmt::format("invalid value: integer `{}`, expected {}", number,
                                        type_name()));
            }
            return static_cast<T>(number);
        }
        return fail(mismatch(value, type_name()));
    }
    static Json write(T value) { return value; }
};

// Integers are accepted too, so 3 reads as 3.0.
template <class T>
    requires std::is_floating_point_v<T>
struct Codec<T> {
    static Result<T> read(const Json& value) {
        if (!value.is_number()) {
            return fail(mismatch(value, "a number"));
        }
        return value.get<T>();
    }
    static Json write(T value) { return value; }
};

template <class T>
struct Codec<std::vector<T>> {
    static Result<std::vector<T>> read(const Json& value) {
        if (!value.is_array()) {
            return fail(mismatch(value, "a sequence"));
        }
        std::vector<T> items;
        items.reserve(value.size());
        // Order is kept, and the first element that fails ends the read with its own error; the
        // items read so far are dropped.
        for (const auto& element : value) {
            TARN_TRY(item, Codec<T>::read(element));
            items.push_back(std::move(item));
        }
        return items;
    }
    static Json write(const std::vector<T>& items) {
        // Made an array up front, so an empty vector is written as [] and not as null.
        Json array = Json::array();
        for (const auto& item : items) {
            array.push_back(Codec<T>::write(item));
        }
        return array;
    }
};

// Any key is accepted, while all values share one type. `std::map` sorts its keys, so writing
// gives key order, not the order in which they were read.
template <class T>
struct Codec<std::map<std::string, T>> {
    static Result<std::map<std::string, T>> read(const Json& value) {
        if (!value.is_object()) {
            return fail(mismatch(value, "a map"));
        }
        std::map<std::string, T> entries;
        for (const auto& [key, element] : value.items()) {
            TARN_TRY(item, Codec<T>::read(element));
            entries.insert_or_assign(key, std::move(item));
        }
        return entries;
    }
    static Json write(const std::map<std::string, T>& entries) {
        // Made an object up front, so an empty map is written as {} and not as null.
        Json object = Json::object();
        for (const auto& [key, item] : entries) {
            object[key] = Codec<T>::write(item);
        }
        return object;
    }
};

// Both JSON forms share `read_fields`; they differ only in the lookup passed to it, which returns
// a pointer into `value`, or null when the field is absent.
template <Record T>
struct Codec<T> {
    static constexpr std::size_t field_count = std::tuple_size_v<decltype(RecordFields<T>::list)>;

    static Result<T> read(const Json& value) {
        if (value.is_object()) {
            return read_fields(
                [&](const char* key) -> const Json* {
                    auto found = value.find(key);
                    return found == value.end() ? nullptr : &*found;
                });
        }
        if (value.is_array()) {
            // With a `name` declared, a short array is refused here: 2 elements for a three-field
            // record named Point give "invalid length 2, expected struct Point with 3 elements".
            if constexpr (requires { RecordFields<T>::name; }) {
                if (value.size() < field_count) {
                    return fail(fmt::format("invalid length {}, expected struct {} with {} elements",
                                            value.size(), RecordFields<T>::name, field_count));
                }
            }
            if (value.size() > field_count) {
                return fail(array_too_long(value.size()));
            }
            // The lookup ignores the key and counts calls instead, so it relies on `read_fields`
            // asking once per field in declared order. With three fields and two elements, the
            // third call gets position 2 and returns null, which is an error unless that field is
            // optional.
            std::size_t index = 0;
            return read_fields([&](const char*) -> const Json* {
                const std::size_t position = index++;
                return position < value.size() ? &value[position] : nullptr;
            });
        }
        return fail(mismatch(value, "a record"));
    }

    // Every field gets its key, so an empty optional shows up as an explicit null.
    static Json write(const T& record) {
        Json object = Json::object();
        std::apply(
            [&](const auto&... fields) {
                ((object[fields.key] = json::write(record.*(fields.member))), ...);
            },
            RecordFields<T>::list);
        return object;
    }

private:
    static std::string array_too_long(std::size_t size) {
        if constexpr (requires { RecordFields<T>::name; }) {
            return fmt::format("invalid length {}, expected fewer elements in array", size);
        } else {
            return fmt::format("invalid length {}, expected at most {} elements", size,
                               field_count);
        }
    }

    // Needs a default-constructible `T`: members are filled in one by one, and an absent optional
    // keeps the value its declaration gives it.
    template <class Lookup>
    static Result<T> read_fields(Lookup&& lookup) {
        T record{};
        // Empty means no failure so far, so a codec's error text must never be empty; the field
        // would otherwise count as read.
        std::string error;
        std::apply(
            [&](const auto&... fields) {
                // Stops at the first failing field; later fields are not read.
                ((error.empty() ? read_field(record, fields, lookup(fields.key), error) : void()),
                 ...);
            },
            RecordFields<T>::list);
        if (!error.empty()) {
            return fail(std::move(error));
        }
        return record;
    }

    // Separates an absent field from a null one. Absent is an error unless the member is optional;
    // null goes on to the member's codec, which empties an optional and refuses a string with
    // "invalid type: null, expected a string".
    template <class F>
    static void read_field(T& record, const F& field, const Json* value, std::string& error) {
        using Member = std::remove_cvref_t<decltype(record.*(field.member))>;
        if (value == nullptr) {
            if constexpr (!IsOptional<Member>::value) {
                error = fmt::format("missing field `{}`", field.key);
            }
            return;
        }
        auto decoded = Codec<Member>::read(*value);
        if (!decoded) {
            error = std::move(decoded.error());
            return;
        }
        record.*(field.member) = std::move(*decoded);
    }
};

}  // namespace tarn::json

// For the member level of Entry this gives `::tarn::json::field("level", &Entry::level)`.
#define TARN_JSON_FIELD_(Type, member) ::tarn::json::field(#member, &Type::member)
// Adds one more expansion pass, needed where a preprocessor hands on `__VA_ARGS__` as a single
// argument.
#define TARN_JSON_EXPAND_(x) x
#define TARN_JSON_FE_1(T, a) TARN_JSON_FIELD_(T, a)
// Each step emits its first member and passes the rest to the step one lower, down to the one that
// ends the chain, so the fields come out in declared order.
#define TARN_JSON_FE_2(T, a, ...) TARN_JSON_FIELD_(T, a), TARN_JSON_EXPAND_(TARN_JSON_FE_1(T, __VA_ARGS__))
#define TARN_JSON_FE_3(T, a, ...) TARN_JSON_FIELD_(T, a), TARN_JSON_EXPAND_(TARN_JSON_FE_2(T, __VA_ARGS__))
#define TARN_JSON_FE_4(T, a, ...) TARN_JSON_FIELD_(T, a), TARN_JSON_EXPAND_(TARN_JSON_FE_3(T, __VA_ARGS__))
#define TARN_JSON_FE_5(T, a, ...) TARN_JSON_FIELD_(T, a), TARN_JSON_EXPAND_(TARN_JSON_FE_4(T, __VA_ARGS__))
#define TARN_JSON_FE_6(T, a, ...) TARN_JSON_FIELD_(T, a), TARN_JSON_EXPAND_(TARN_JSON_FE_5(T, __VA_ARGS__))
#define TARN_JSON_FE_7(T, a, ...) TARN_JSON_FIELD_(T, a), TARN_JSON_EXPAND_(TARN_JSON_FE_6(T, __VA_ARGS__))
#define TARN_JSON_FE_8(T, a, ...) TARN_JSON_FIELD_(T, a), TARN_JSON_EXPAND_(TARN_JSON_FE_7(T, __VA_ARGS__))
#define TARN_JSON_FE_9(T, a, ...) TARN_JSON_FIELD_(T, a), TARN_JSON_EXPAND_(TARN_JSON_FE_8(T, __VA_ARGS__))
#define TARN_JSON_FE_10(T, a, ...) TARN_JSON_FIELD_(T, a), TARN_JSON_EXPAND_(TARN_JSON_FE_9(T, __VA_ARGS__))
#define TARN_JSON_FE_11(T, a, ...) TARN_JSON_FIELD_(T, a), TARN_JSON_EXPAND_(TARN_JSON_FE_10(T, __VA_ARGS__))
#define TARN_JSON_FE_12(T, a, ...) TARN_JSON_FIELD_(T, a), TARN_JSON_EXPAND_(TARN_JSON_FE_11(T, __VA_ARGS__))
#define TARN_JSON_FE_13(T, a, ...) TARN_JSON_FIELD_(T, a), TARN_JSON_EXPAND_(TARN_JSON_FE_12(T, __VA_ARGS__))
#define TARN_JSON_FE_14(T, a, ...) TARN_JSON_FIELD_(T, a), TARN_JSON_EXPAND_(TARN_JSON_FE_13(T, __VA_ARGS__))
#define TARN_JSON_FE_15(T, a, ...) TARN_JSON_FIELD_(T, a), TARN_JSON_EXPAND_(TARN_JSON_FE_14(T, __VA_ARGS__))
#define TARN_JSON_FE_16(T, a, ...) TARN_JSON_FIELD_(T, a), TARN_JSON_EXPAND_(TARN_JSON_FE_15(T, __VA_ARGS__))
// Picks the step by the number of members, since `N` is the 17th argument. Two members push the
// countdown 16, 15, ... along by two, so `N` is its 15th entry, 2. The limit is 16 members;
// raising it takes a new step, a new placeholder here and a new number at the head of the
// countdown.
#define TARN_JSON_PICK_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, N, ...) \
    TARN_JSON_FE_##N
#define TARN_JSON_FIELDS_(T, ...)                                                                 \
    TARN_JSON_EXPAND_(TARN_JSON_PICK_(__VA_ARGS__, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, \
                                      3, 2, 1)(T, __VA_ARGS__))

// Declares a record whose JSON keys equal its member names; use it at global scope.
#define TARN_JSON_RECORD(Type, ...)                                                  \
    template <>                                                                      \
    struct tarn::json::RecordFields<Type> {                                          \
        static constexpr auto list = std::make_tuple(TARN_JSON_FIELDS_(Type, __VA_ARGS__)); \
    }
