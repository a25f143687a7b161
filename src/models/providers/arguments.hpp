#pragma once

#include <string>
#include <string_view>

#include "platform/json/json.hpp"

// Reading the argument object of configure_provider: a value that is not a string counts as the
// empty string, every string is trimmed, and an argument that is no object has no keys.
namespace tarn::models::providers::arguments {

std::string text(const Json& input, std::string_view key);

bool has_key(const Json& input, std::string_view key);

// "base_url", or "url" when the object has no key "base_url" at all.
std::string base_url(const Json& input);

} // namespace tarn::models::providers::arguments
