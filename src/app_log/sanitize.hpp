#pragma once

#include "platform/json/json.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace tarn::app_log {

inline constexpr std::size_t kContextStringLimit = 8000;
inline constexpr std::size_t kMessageLimit = 4000;

// Whether the value under this key is replaced: the ASCII-lower-cased key equals one of the
// sensitive names exactly.
bool should_redact(std::string_view key);

// Copy with sensitive members replaced by "[REDACTED]" and long strings cut; objects come out
// with their keys in ascending byte order.
nlohmann::json sanitize_value(const Json& value);

// The message, cut when longer than the message limit.
std::string sanitize_message(std::string_view message);

// "ERROR", "WARN", "DEBUG", or "INFO" for every other word.
std::string normalize_level(std::string_view level);

} // namespace tarn::app_log
