#pragma once

#include <optional>
#include <string>
#include <string_view>

// What each provider type brings along: its default display name and base URL, whether it needs
// an API key, and how a base URL given for it is cleaned. Types compare byte for byte.
namespace tarn::models::providers::defaults {

// "anthropic, openai, openrouter, ollama, mlx", the types in their fixed order.
inline constexpr std::string_view kProviderTypeList = "anthropic, openai, openrouter, ollama, mlx";

// None for a string that is not a provider type.
std::optional<std::string_view> provider_default_url(std::string_view type);
// None for a string that is not a provider type; having a name is what makes a type valid.
std::optional<std::string_view> provider_default_name(std::string_view type);
// False only for the local types "ollama" and "mlx".
bool provider_requires_api_key(std::string_view type);

// Trims the URL and drops its trailing slashes. For "ollama", "openai" and "mlx" a URL that parses
// is also re-serialized with a host of localhost or [::1] turned into 127.0.0.1. An empty answer
// means no base URL is usable.
std::string normalize_provider_base_url(std::string_view type, std::string_view base_url);

} // namespace tarn::models::providers::defaults
