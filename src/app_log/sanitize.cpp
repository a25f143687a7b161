/*
 * Prepares values for the application log by hiding sensitive members, shortening strings and
 * mapping level words to a fixed set. sanitize_value walks a JSON tree recursively and builds a
 * new one, asking should_redact about each object key before it looks at the member. Nothing here
 * keeps state, so the functions can be called in any order.
 */
#include "app_log/sanitize.hpp"

#include "platform/text/ascii.hpp"
#include "platform/text/utf8.hpp"

#include <algorithm>
#include <array>

namespace tarn::app_log {

namespace {

constexpr std::array<std::string_view, 21> kRedactedKeys = {
    "text",
    "token",
    "secret",
    "prompt",
    "cookie",
    "content",
    "message",
    "rootkey",
    "root_key",
    "password",
    "privatekey",
    "private_key",
    "recoverykey",
    "recovery_key",
    "authorization",
    "deviceenvelope",
    "device_envelope",
    "deviceprivatekey",
    "device_private_key",
    "recoveryenvelope",
    "recovery_envelope",
};

constexpr std::string_view kRedacted = "[REDACTED]";

} // namespace

bool should_redact(std::string_view key) {
    // The whole name has to match: "RootKey" becomes "rootkey" and is found, while "context" is
    // not caught by "text".
    return std::ranges::find(kRedactedKeys, platform::text::ascii_lower(key)) !=
           kRedactedKeys.end();
}

nlohmann::json sanitize_value(const Json& value) {
    switch (value.type()) {
    case Json::value_t::object: {
        auto object = nlohmann::json::object();
        for (const auto& [key, member] : value.items()) {
            // A match replaces the member whatever its type, so a whole nested object or array
            // under that key disappears.
            object[key] = should_redact(key) ? nlohmann::json(kRedacted) : sanitize_value(member);
        }
        return object;
    }
    case Json::value_t::array: {
        auto array = nlohmann::json::array();
        for (const auto& element : value) {
            array.push_back(sanitize_value(element));
        }
        return array;
    }
    case Json::value_t::string:
        // The limit holds for each string by itself, not for the sum over the tree.
        return platform::text::cut_at_char_boundary(value.get_ref<const std::string&>(), kContextStringLimit);
    case Json::value_t::boolean:
        return value.get<bool>();
    case Json::value_t::number_integer:
        return value.get<Json::number_integer_t>();
    // Signed and unsigned numbers are copied separately, so values above the signed 64-bit maximum
    // keep their value.
    case Json::value_t::number_unsigned:
        return value.get<Json::number_unsigned_t>();
    case Json::value_t::number_float:
        return value.get<Json::number_float_t>();
    case Json::value_t::binary:
        return nlohmann::json::binary(value.get_binary());
    case Json::value_t::null:
    case Json::value_t::discarded:
        return nullptr;
    }
    return nullptr;
}

std::string sanitize_message(std::string_view message) {
    return platform::text::cut_at_char_boundary(message, kMessageLimit);
}

std::string normalize_level(std::string_view level) {
    // Trimming and upper-casing come first, so " warning " ends up as "WARN".
    const std::string word =
        platform::text::ascii_upper(platform::text::trim_unicode_whitespace(level));
    if (word == "ERROR") {
        return "ERROR";
    }
    if (word == "WARN" || word == "WARNING") {
        return "WARN";
    }
    if (word == "DEBUG") {
        return "DEBUG";
    }
    return "INFO";
}

} // namespace tarn::app_log
