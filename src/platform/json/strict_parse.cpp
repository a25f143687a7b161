#include "platform/json/strict_parse.hpp"

#include <optional>
#include <set>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/json/surrogate_escapes.hpp"
#include "platform/try.hpp"

namespace tarn::json {

namespace {

// Forwards every event to the tree builder `Builder`, counting the open arrays and objects; the
// parse stops at the first one beyond kMaxNesting. Never recurses.
template <class J, class Builder> class BoundedSax {
public:
    using number_integer_t = typename J::number_integer_t;
    using number_unsigned_t = typename J::number_unsigned_t;
    using number_float_t = typename J::number_float_t;
    using string_t = typename J::string_t;
    using binary_t = typename J::binary_t;

    explicit BoundedSax(Builder& builder) : builder_(builder) {}

    bool null() { return builder_.null(); }
    bool boolean(bool value) { return builder_.boolean(value); }
    bool number_integer(number_integer_t value) { return builder_.number_integer(value); }
    bool number_unsigned(number_unsigned_t value) { return builder_.number_unsigned(value); }
    bool number_float(number_float_t value, const string_t& text) {
        return builder_.number_float(value, text);
    }
    bool string(string_t& value) { return builder_.string(value); }
    bool binary(binary_t& value) { return builder_.binary(value); }
    bool key(string_t& value) { return builder_.key(value); }
    bool start_object(std::size_t size) { return open() && builder_.start_object(size); }
    bool end_object() {
        --depth_;
        return builder_.end_object();
    }
    bool start_array(std::size_t size) { return open() && builder_.start_array(size); }
    bool end_array() {
        --depth_;
        return builder_.end_array();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        // 406: a number beyond the range of a double.
        error_ = ParseError{error.id == 406 ? ParseFault::NumberTooLarge : ParseFault::Syntax,
                            error.what()};
        return false;
    }

    const std::optional<ParseError>& error() const { return error_; }

private:
    bool open() {
        if (++depth_ > kMaxNesting) {
            error_ = ParseError{ParseFault::TooDeep,
                                fmt::format("JSON nested deeper than {} levels", kMaxNesting)};
            return false;
        }
        return true;
    }

    Builder& builder_;
    std::size_t depth_ = 0;
    std::optional<ParseError> error_;
};

template <class J, class Builder>
ParseResult<J> run_bounded(std::string_view text, J& result, Builder& builder) {
    BoundedSax<J, Builder> sax(builder);
    const bool parsed =
        J::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true);
    if (!parsed || sax.error()) {
        return std::unexpected(sax.error().value_or(
            ParseError{ParseFault::Syntax, "the JSON text could not be read"}));
    }
    return std::move(result);
}

struct DuplicateKey {
    std::string key;
};

} // namespace

template <class J>
ParseResult<J> parse_bounded(std::string_view text, ParseBounds bounds,
                             const typename J::parser_callback_t& callback) {
    if (text.size() > bounds.max_bytes) {
        return std::unexpected(ParseError{
            ParseFault::TooLarge, fmt::format("JSON text of {} bytes exceeds the limit of {} bytes",
                                              text.size(), bounds.max_bytes)});
    }
    const auto repaired = replace_lone_surrogate_escapes(text);
    const std::string_view readable = repaired ? std::string_view(*repaired) : text;
    J result;
    if (callback) {
        nlohmann::detail::json_sax_dom_callback_parser<J> builder(result, callback, false);
        auto parsed = run_bounded(readable, result, builder);
        if (parsed && parsed->is_discarded()) {
            return J();
        }
        return parsed;
    }
    nlohmann::detail::json_sax_dom_parser<J> builder(result, false);
    return run_bounded(readable, result, builder);
}

template ParseResult<Json> parse_bounded(std::string_view, ParseBounds,
                                         const Json::parser_callback_t&);
template ParseResult<nlohmann::json> parse_bounded(std::string_view, ParseBounds,
                                                   const nlohmann::json::parser_callback_t&);

ParseResult<Json> parse_unique(std::string_view text, ParseBounds bounds) {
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
