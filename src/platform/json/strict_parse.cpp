/*
 * Parses JSON text within a size limit and returns faults as values. `parse_strict` builds on
 * `parse_unique`, which runs `parse_bounded` with a callback that watches for repeated keys. The
 * strict form passes on only the message, so callers that need the kind of fault use one of the
 * other two.
 */
#include "platform/json/strict_parse.hpp"

#include <set>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/json/surrogate_escapes.hpp"
#include "platform/json/tree_builder.hpp"
#include "platform/try.hpp"

namespace tarn::json {

namespace {

// Thrown by the key callback to leave the parser at once, and caught in `parse_unique`.
struct DuplicateKey {
    std::string key;
};

} // namespace

template <class J>
ParseResult<J> parse_bounded(std::string_view text, ParseBounds bounds,
                             const typename J::parser_callback_t& callback) {
    // Checked before any other work; a text of exactly `max_bytes` still passes.
    if (text.size() > bounds.max_bytes) {
        return std::unexpected(ParseError{
            ParseFault::TooLarge, fmt::format("JSON text of {} bytes exceeds the limit of {} bytes",
                                              text.size(), bounds.max_bytes)});
    }
    // Has to live until the parse ends, because `readable` may point into it.
    const auto repaired = replace_lone_surrogate_escapes(text);
    const std::string_view readable = repaired ? std::string_view(*repaired) : text;
    J result;
    TreeBuilder<J> builder(result, callback);
    // The final `true` makes the parser demand the end of input after the value, so trailing text
    // is a fault.
    const bool parsed = J::sax_parse(readable.begin(), readable.end(), &builder,
                                     nlohmann::detail::input_format_t::json, true);
    if (!parsed || builder.error()) {
        return std::unexpected(builder.error().value_or(
            ParseError{ParseFault::Syntax, "the JSON text could not be read"}));
    }
    return result;
}

// The template's body is in this source file, so another JSON type needs its own instantiation
// here to link.
template ParseResult<Json> parse_bounded(std::string_view, ParseBounds,
                                         const Json::parser_callback_t&);
template ParseResult<nlohmann::json> parse_bounded(std::string_view, ParseBounds,
                                                   const nlohmann::json::parser_callback_t&);

ParseResult<Json> parse_unique(std::string_view text, ParseBounds bounds) {
    // One set of keys per open object, innermost last. {"a":{"a":1}} passes because the two keys
    // fall in different sets; {"a":1,"a":2} fails at the second key.
    std::vector<std::set<std::string, std::less<>>> open_objects;
    auto track_keys = [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
        case Json::parse_event_t::object_start:
            open_objects.emplace_back();
            break;
        case Json::parse_event_t::object_end:
            open_objects.pop_back();
            break;
        case Json::parse_event_t::key:
            if (!open_objects.back().insert(parsed.get<std::string>()).second) {
                throw DuplicateKey{parsed.get<std::string>()};
            }
            break;
        default:
            break;
        }
        // Keeps every value; this callback only watches.
        return true;
    };
    try {
        return parse_bounded<Json>(text, bounds, track_keys);
    } catch (const DuplicateKey& duplicate) {
        return std::unexpected(ParseError{ParseFault::DuplicateKey,
                                          fmt::format("duplicate field `{}`", duplicate.key)});
    }
}

Result<Json> parse_strict(std::string_view text, ParseBounds bounds) {
    auto parsed = parse_unique(text, bounds);
    if (!parsed) {
        return fail(std::move(parsed.error().message));
    }
    return std::move(*parsed);
}

} // namespace tarn::json
