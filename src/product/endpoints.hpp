#pragma once

#include <optional>
#include <string>
#include <string_view>

// The outside addresses the application talks to. Each can be pointed at a loopback fake
// through its environment variable; only tests set these variables.
namespace tarn::product {

struct Endpoint {
    std::string_view url;
    std::string_view override_variable;
};

// The update feed on the maker's update host.
inline constexpr Endpoint kUpdateFeed{"https://updates.vesktarn.example/app/latest/update.json",
                                      "VESKTARN_UPDATE_FEED_URL"};
// The key the feed's releases are signed with (base64 of a minisign public key file) replaces the
// built-in one when a test sets this variable.
inline constexpr std::string_view kUpdateKeyVariable = "VESKTARN_UPDATE_PUBLIC_KEY";

// The current Zorazir Ovadi bundle on the maker's asset host.
inline constexpr Endpoint kNetworkGuardBundle{
    "https://assets.vesktarn.example/app/resources/network-guard/v1/network_guard_bundles.json",
    "VESKTARN_NETWORK_GUARD_BUNDLE_URL"};

// The GitHub REST API, shared by every GitHub user.
inline constexpr Endpoint kGithubApi{"https://api.github.com", "VESKTARN_GITHUB_API_URL"};

// GitHub's code-archive downloads: "{url}/{owner}/{repo}/zip/{ref}".
inline constexpr Endpoint kGithubCodeArchive{"https://codeload.github.com",
                                             "VESKTARN_GITHUB_CODELOAD_URL"};

// The public skills directory's web root; its searches live below "/api".
inline constexpr Endpoint kSkillsDirectory{"https://skills.vesktarn.example",
                                           "VESKTARN_SKILLS_DIRECTORY_URL"};
inline constexpr std::string_view kSkillsDirectoryName = "Skills Directory";

// GitHub's web host, where release files are downloaded.
inline constexpr Endpoint kGithubWeb{"https://github.com", "VESKTARN_GITHUB_URL"};

// The Telegram Bot API; each method is "{url}/bot{token}/{method}".
inline constexpr Endpoint kTelegramBotApi{"https://api.telegram.org", "VESKTARN_TELEGRAM_API_URL"};

// Discord's REST API; the gateway's address comes from its /gateway/bot.
inline constexpr Endpoint kDiscordApi{"https://discord.com/api/v10", "VESKTARN_DISCORD_API_URL"};

// The WhatsApp Web websocket a linked device connects to.
inline constexpr Endpoint kWhatsAppWeb{"wss://web.whatsapp.com/ws/chat",
                                       "VESKTARN_WHATSAPP_WEB_URL"};

// The Hugging Face model hub: model API, tree listings and file downloads.
inline constexpr Endpoint kHuggingFaceHub{"https://huggingface.co", "VESKTARN_HF_URL"};

// The hosted web search API, asked when the local Web Search service cannot answer.
inline constexpr Endpoint kWebSearchApi{"https://s.jina.ai/", "VESKTARN_WEB_SEARCH_API_URL"};

// The Vesk Trellin service on this machine, when the interface names no other base URL.
inline constexpr Endpoint kTrellinService{"http://127.0.0.1:3939", "VESKTARN_TRELLIN_URL"};

// The address a test set in `variable`, when it is set and not empty.
std::optional<std::string> test_override(std::string_view variable);
std::optional<std::string> test_override(const Endpoint& endpoint);

// The test's address when one is set, else the endpoint's own.
std::string endpoint_url(const Endpoint& endpoint);

} // namespace tarn::product
