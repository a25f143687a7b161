/*
 * Reads text members from a JSON argument object without failing: whatever is missing or of the
 * wrong type becomes an empty string.
 */
#include "models/providers/arguments.hpp"

#include "platform/text/utf8.hpp"

namespace tarn::models::providers::arguments {

std::string text(const Json& input, std::string_view key) {
    if (!input.is_object()) {
        return {};
    }
    const auto found = input.find(key);
    if (found == input.end() || !found->is_string()) {
        return {};
    }
    return std::string(platform::text::trim_unicode_whitespace(found->get_ref<const std::string&>()));
}

bool has_key(const Json& input, std::string_view key) {
    return input.is_object() && input.contains(key);
}

std::string base_url(const Json& input) {
    // Presence alone decides: {"base_url": 5, "url": "x"} gives an empty text, not "x".
    return text(input, has_key(input, "base_url") ? "base_url" : "url");
}

} // namespace tarn::models::providers::arguments
