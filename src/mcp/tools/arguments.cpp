#include "mcp/tools/arguments.hpp"

#include <algorithm>

#include "platform/text/utf8.hpp"

namespace tarn::mcp::tools {

namespace {

using platform::text::trim_unicode_whitespace;

const Json* member(const Json& arguments, std::string_view key) {
    if (!arguments.is_object()) {
        return nullptr;
    }
    const auto found = arguments.find(key);
    return found == arguments.end() ? nullptr : &*found;
}

const std::string* string_member(const Json& arguments, std::string_view key) {
    const Json* value = member(arguments, key);
    return value != nullptr && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

} // namespace

std::string get_str(const Json& arguments, std::string_view key) {
    const std::string* text = string_member(arguments, key);
    return text != nullptr ? *text : std::string();
}

std::string get_first_str(const Json& arguments, std::initializer_list<std::string_view> keys) {
    for (const auto key : keys) {
        if (const std::string* text = string_member(arguments, key); text && !text->empty()) {
            return *text;
        }
    }
    return {};
}

std::optional<std::string> get_optional_trimmed_string(const Json& arguments,
                                                       std::string_view key) {
    const std::string* text = string_member(arguments, key);
    if (text == nullptr) {
        return std::nullopt;
    }
    const std::string_view trimmed = trim_unicode_whitespace(*text);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return std::string(trimmed);
}

std::optional<std::size_t> get_limit(const Json& arguments, std::size_t maximum) {
    const Json* value = member(arguments, "limit");
    if (value == nullptr) {
        return std::nullopt;
    }
    if (value->is_number_unsigned()) {
        return static_cast<std::size_t>(
            std::min<std::uint64_t>(value->get<std::uint64_t>(), maximum));
    }
    if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
        return static_cast<std::size_t>(std::min<std::uint64_t>(
            static_cast<std::uint64_t>(value->get<std::int64_t>()), maximum));
    }
    return std::nullopt;
}

} // namespace tarn::mcp::tools
