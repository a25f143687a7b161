#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "platform/json/json.hpp"
#include "platform/result.hpp"

// Reading the relay's JSON records from text: the records' own members may not be given twice,
// and arrays and objects nest at most kMaxWireNesting deep, not counting what lies inside
// members the records do not know (those are read and ignored).
namespace tarn::remote::relay {

inline constexpr std::size_t kMaxWireNesting = 127;

struct WireShape;

struct WireMember {
    std::string_view key;
    // Null: any JSON value.
    const WireShape* shape = nullptr;
};

// What a value is expected to be: a record (an object of known members, or the array of their
// values in order), a list of one shape, or any value.
struct WireShape {
    enum class Kind { Any, Record, List };
    Kind kind = Kind::Any;
    std::span<const WireMember> members{};
    const WireShape* element = nullptr;
};

// One JSON value in `text`, white space around it allowed. Errors: the reader's description,
// "duplicate field `key`" or "recursion limit exceeded".
Result<Json> parse_wire_json(std::string_view text, const WireShape& shape);

// A record's members given as an object or as the array of exactly `keys.size()` values.
class RecordMembers {
public:
    // Errors name the record: "invalid type: …, expected struct Name" and "invalid length N,
    // expected struct Name with K elements".
    static Result<RecordMembers> open(const Json& value, std::string_view name,
                                      std::span<const std::string_view> keys);

    // Null when the member is missing (never for the array form).
    const Json* find(std::size_t index) const;
    // Null also when the member is null.
    const Json* find_set(std::size_t index) const;
    // "missing field `key`" when missing.
    Result<const Json*> required(std::size_t index) const;

private:
    RecordMembers(const Json& value, std::span<const std::string_view> keys)
        : value_(&value), keys_(keys) {}

    const Json* value_;
    std::span<const std::string_view> keys_;
};

} // namespace tarn::remote::relay
