#include "mcp/tools/arguments.hpp"

#include <algorithm>

#include "platform/text/utf8.hpp"

namespace tarn::mcp::tools {

namespace {

using platform::text::trim_unicode_whitespace;

const std::string* string_member(const Json& arguments, std::string_view key) {
    const Json* value = find_argument(arguments, key);
    return value != nullptr && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

} // namespace

const Json* find_argument(const Json& arguments, std::string_view key) {
    if (!arguments.is_object()) {
        return nullptr;
    }
    const auto found = arguments.find(key);
    return found == arguments.end() ? nullptr : &*found;
}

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

std::optional<std::string> optional_str(const Json& arguments, std::string_view key) {
    const std::string* text = string_member(arguments, key);
    return text != nullptr ? std::optional<std::string>(*text) : std::nullopt;
}

std::string defaulted_str(const Json& arguments, std::string_view key, std::string_view fallback) {
    return optional_str(arguments, key).value_or(std::string(fallback));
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

std::vector<std::string> get_string_array(const Json& arguments, std::string_view key) {
    std::vector<std::string> items;
    const Json* value = find_argument(arguments, key);
    if (value == nullptr || !value->is_array()) {
        return items;
    }
    for (const auto& item : *value) {
        if (!item.is_string()) {
            continue;
        }
        const std::string_view trimmed =
            trim_unicode_whitespace(item.get_ref<const std::string&>());
        if (!trimmed.empty()) {
            items.emplace_back(trimmed);
        }
    }
    return items;
}

std::optional<bool> get_bool(const Json& arguments, std::string_view key) {
    const Json* value = find_argument(arguments, key);
    return value != nullptr && value->is_boolean() ? std::optional<bool>(value->get<bool>())
                                                   : std::nullopt;
}

std::optional<double> get_number(const Json& arguments, std::string_view key) {
    const Json* value = find_argument(arguments, key);
    return value != nullptr && value->is_number() ? std::optional<double>(value->get<double>())
                                                  : std::nullopt;
}

std::optional<std::uint64_t> get_unsigned(const Json& arguments, std::string_view key) {
    const Json* value = find_argument(arguments, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (value->is_number_unsigned()) {
        return value->get<std::uint64_t>();
    }
    if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(value->get<std::int64_t>());
    }
    return std::nullopt;
}

std::optional<std::size_t> get_limit(const Json& arguments, std::size_t maximum) {
    const auto limit = get_unsigned(arguments, "limit");
    if (!limit) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(std::min<std::uint64_t>(*limit, maximum));
}

std::optional<std::vector<bots::DirectoryAccessEntry>> get_directory_access(const Json& arguments) {
    const Json* value = find_argument(arguments, "directory_access");
    if (value == nullptr || !value->is_array()) {
        return std::nullopt;
    }
    auto grants = json::read<std::vector<bots::DirectoryAccessEntry>>(*value);
    return grants ? std::optional(std::move(*grants)) : std::nullopt;
}

std::optional<bots::ContainerEnvironmentSpec> get_container_environment(const Json& arguments) {
    const Json* value = find_argument(arguments, "container_environment");
    if (value == nullptr || value->is_null()) {
        return std::nullopt;
    }
    auto spec = json::read<bots::ContainerEnvironmentSpec>(*value);
    return spec ? std::optional(std::move(*spec)) : std::nullopt;
}

bool has_control_characters(std::string_view text, bool allow_line_breaks) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x20) {
            const bool line_break = byte == '\n' || byte == '\r' || byte == '\t';
            if (!(allow_line_breaks && line_break)) {
                return true;
            }
        } else if (byte == 0x7f) {
            return true;
        } else if (byte == 0xc2 && at + 1 < text.size()) {
            // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
            const auto next = static_cast<unsigned char>(text[at + 1]);
            if (next >= 0x80 && next <= 0x9f) {
                return true;
            }
        }
    }
    return false;
}

} // namespace tarn::mcp::tools
