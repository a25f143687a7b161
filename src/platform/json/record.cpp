/*
 * Words a JSON value for error messages: scalars with their content, containers by kind alone.
 */
#include "platform/json/record.hpp"

namespace tarn::json {

std::string describe(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::string:
    {
        // ASCII-escaped so the cut can never split a character; invalid UTF-8 becomes U+FFFD.
        std::string text = value.dump(-1, ' ', true, Json::error_handler_t::replace);
        constexpr std::size_t limit = 80;
        // The limit counts the dumped text, opening quote included: 100 plain letters dump to 102
        // bytes and are cut to the quote, 79 letters and "...", without a closing quote.
        if (text.size() > limit) {
            text = text.substr(0, limit) + "...";
        }
        return fmt::format("string {}", text);
    }
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return fmt::format("integer `{}`", value.dump());
    case Json::value_t::number_float:
        return fmt::format("floating point `{}`", value.dump());
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    // Reached by nlohmann's binary and discarded values, which JSON text cannot hold.
    default:
        return "unsupported value";
    }
}

}  // namespace tarn::json
