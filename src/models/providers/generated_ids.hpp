#pragma once

#include <string>
#include <string_view>

namespace tarn::models::providers {

inline constexpr std::string_view kProviderIdPrefix = "provider-";
inline constexpr std::string_view kCustomModelIdPrefix = "provider-model-";

// `prefix` followed by the first 12 hex digits of a random version-4 UUID.
std::string generated_id(std::string_view prefix);

} // namespace tarn::models::providers
