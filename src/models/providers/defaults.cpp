/*
 * Answers what each provider type needs from one constant table and brings base URLs into a
 * uniform form. The three lookups share find_type, so a type is known to all of them or to none,
 * while the URL cleaning goes by its own list of types. The views handed out point at string
 * literals and stay valid for the whole run.
 */
#include "models/providers/defaults.hpp"

#include <array>

#include "platform/text/utf8.hpp"
#include "platform/url/url.hpp"

namespace tarn::models::providers::defaults {

namespace {

struct ProviderType {
    std::string_view type;
    std::string_view default_name;
    std::string_view default_url;
    bool requires_api_key;
};

// The type names have to stay in step with kProviderTypeList, the separate text that error
// messages quote.
constexpr std::array<ProviderType, 5> kProviderTypes = {{
    {"anthropic", "Anthropic", "https://api.anthropic.com", true},
    {"openai", "OpenAI", "https://api.openai.com", true},
    {"openrouter", "OpenRouter", "https://openrouter.ai/api/v1", true},
    {"ollama", "Local AI", "http://127.0.0.1:11434", false},
    {"mlx", "MLX", "http://127.0.0.1:11973", false},
}};

const ProviderType* find_type(std::string_view type) {
    for (const auto& entry : kProviderTypes) {
        if (entry.type == type) {
            return &entry;
        }
    }
    return nullptr;
}

// Text of slashes alone ends up empty, which normalize_provider_base_url passes on as no usable
// URL.
std::string_view strip_trailing_slashes(std::string_view text) {
    while (!text.empty() && text.back() == '/') {
        text.remove_suffix(1);
    }
    return text;
}

// Local servers are reached by their loopback address rather than by name.
bool maps_loopback_host(std::string_view type) {
    return type == "ollama" || type == "openai" || type == "mlx";
}

} // namespace

std::optional<std::string_view> provider_default_url(std::string_view type) {
    const auto* entry = find_type(type);
    return entry ? std::optional(entry->default_url) : std::nullopt;
}

std::optional<std::string_view> provider_default_name(std::string_view type) {
    const auto* entry = find_type(type);
    return entry ? std::optional(entry->default_name) : std::nullopt;
}

// An unknown type counts as needing a key, the stricter of the two answers.
bool provider_requires_api_key(std::string_view type) {
    const auto* entry = find_type(type);
    return entry == nullptr || entry->requires_api_key;
}

std::string normalize_provider_base_url(std::string_view type, std::string_view base_url) {
    const auto cleaned = strip_trailing_slashes(platform::text::trim_unicode_whitespace(base_url));
    if (cleaned.empty() || !maps_loopback_host(type)) {
        return std::string(cleaned);
    }
    // Text that does not parse is returned trimmed rather than refused, so this method reports no
    // error for a malformed URL.
    auto parsed = platform::url::parse(cleaned);
    if (!parsed) {
        return std::string(cleaned);
    }
    if (parsed->host == "localhost" || parsed->host == "[::1]") {
        parsed->host = "127.0.0.1";
    }
    // Serializing may put a slash back after a bare host, so the stripping is done once more.
    const auto serialized = platform::url::serialize(*parsed);
    return std::string(strip_trailing_slashes(platform::text::trim_unicode_whitespace(serialized)));
}

} // namespace tarn::models::providers::defaults
