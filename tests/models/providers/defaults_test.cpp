#include <gtest/gtest.h>

#include "models/providers/defaults.hpp"

namespace tarn::models::providers::defaults {
namespace {

TEST(ProviderDefaults, EachTypeHasItsNameUrlAndKeyRule) {
    struct Case {
        const char* type;
        const char* name;
        const char* url;
        bool requires_key;
    };
    const Case cases[] = {
        {"anthropic", "Anthropic", "https://api.anthropic.com", true},
        {"openai", "OpenAI", "https://api.openai.com", true},
        {"openrouter", "OpenRouter", "https://openrouter.ai/api/v1", true},
        {"ollama", "Local AI", "http://127.0.0.1:11434", false},
        {"mlx", "MLX", "http://127.0.0.1:11973", false},
    };
    for (const auto& [type, name, url, requires_key] : cases) {
        EXPECT_EQ(provider_default_name(type), name) << type;
        EXPECT_EQ(provider_default_url(type), url) << type;
        EXPECT_EQ(provider_requires_api_key(type), requires_key) << type;
    }
    // Types are case-sensitive; anything else has no defaults and needs a key.
    for (const char* other : {"Ollama", "OpenAI", "", " ollama", "gemini"}) {
        EXPECT_EQ(provider_default_name(other), std::nullopt) << other;
        EXPECT_EQ(provider_default_url(other), std::nullopt) << other;
        EXPECT_TRUE(provider_requires_api_key(other)) << other;
    }
}

TEST(NormalizeProviderBaseUrl, CleansAndMapsLoopbackForLocalCapableTypes) {
    struct Case {
        const char* type;
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"ollama", " http://localhost:11434/ ", "http://127.0.0.1:11434"},
        {"openai", "HTTP://LocalHost:1234/v1// ", "http://127.0.0.1:1234/v1"},
        {"mlx", "http://[::1]:11973", "http://127.0.0.1:11973"},
        {"mlx", "http://[0:0::1]:11973/v1", "http://127.0.0.1:11973/v1"},
        {"ollama", "http://127.0.0.1:80/", "http://127.0.0.1"},
        {"openai", "https://LOCALHOST:443/v1?x=1#top", "https://127.0.0.1/v1?x=1#top"},
        {"openai", "https://user:pw@localhost:8443/a b/", "https://user:pw@127.0.0.1:8443/a%20b"},
        {"openai", "https://API.Example.COM/v1/../v2/./", "https://api.example.com/v2"},
        {"ollama", "http://0x7f.1:11434", "http://127.0.0.1:11434"},
        {"ollama", "http://[::2]:11434", "http://[::2]:11434"},
        // Remote types keep their text apart from blanks and trailing slashes.
        {"anthropic", "http://localhost:8080/", "http://localhost:8080"},
        {"openrouter", " HTTPS://OpenRouter.ai/api/v1/ ", "HTTPS://OpenRouter.ai/api/v1"},
        {"other", "http://localhost:1/", "http://localhost:1"},
        // Texts that do not parse as URLs come back trimmed.
        {"ollama", "127.0.0.1:11434", "127.0.0.1:11434"},
        {"ollama", "localhost:11434", "localhost:11434"},
        {"ollama", "http://local host:11434/", "http://local host:11434"},
        {"ollama", "http://localhost:99999", "http://localhost:99999"},
        {"ollama", "http://", "http:"},
        // Nothing usable is left.
        {"openrouter", "   ", ""},
        {"ollama", "///", ""},
        {"ollama", "", ""},
    };
    for (const auto& [type, input, expected] : cases) {
        EXPECT_EQ(normalize_provider_base_url(type, input), expected) << type << " " << input;
    }
}

} // namespace
} // namespace tarn::models::providers::defaults
