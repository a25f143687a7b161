#include "channels/discord/handler.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "channels/approval.hpp"
#include "channels/discord/routing.hpp"
#include "platform/discord/wire.hpp"
#include "platform/log/logger.hpp"
#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::channels::discord {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kLogTarget = "vesk_tarn_lib::channels::discord";
constexpr std::size_t kPreviewBytes = 50;

// A text in double quotes with its special characters escaped, as the log lines show it.
std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    return out + "\"";
}

std::string preview(std::string_view text) {
    return debug_quoted(platform::text::cut_at_char_boundary(text, kPreviewBytes));
}

std::string chat_id_of(std::uint64_t channel_id) {
    return fmt::format("discord:{}", channel_id);
}

// Holds its own copies: the answer goes out on its own, when the handler may be gone.
asio::awaitable<void> answer_click(std::shared_ptr<const platform::discord::RestClient> rest,
                                   platform::discord::Snowflake interaction_id, std::string token,
                                   std::string text) {
    const Json body = platform::discord::ephemeral_reply_body(text);
    auto answered = co_await rest->reply_to_interaction(interaction_id, token, body);
    (void)answered;
}

} // namespace

Handler::Handler(platform::runtime::Runtime& runtime, std::string channel_id,
                 std::string trigger_word, InboundSender inbound,
                 std::shared_ptr<const platform::discord::RestClient> rest)
    : runtime_(runtime), channel_id_(std::move(channel_id)), trigger_word_(std::move(trigger_word)),
      inbound_(std::move(inbound)), rest_(std::move(rest)), bot_user_id_(runtime.executor()),
      seen_message_ids_(runtime.executor()) {}

asio::awaitable<void> Handler::ready(const platform::discord::Ready& event) {
    {
        auto slot = co_await bot_user_id_.lock();
        *slot = event.user.id;
    }
    TARN_LOG_INFO(kLogTarget, "[discord] connected as {}", event.user.username);
}

asio::awaitable<void> Handler::message(const platform::discord::Message& event) {
    TARN_LOG_INFO(kLogTarget, "[discord] message event: id={} author={} guild={} content={}",
                  event.id, event.author.username,
                  event.guild_id ? fmt::format("Some({})", *event.guild_id) : "None",
                  preview(event.content));
    if (!co_await first_delivery(event.id)) {
        TARN_LOG_INFO(kLogTarget, "[discord] duplicate message id={}, skipping", event.id);
        co_return;
    }
    const bool in_guild = event.guild_id.has_value();
    const bool mentioned = co_await mentions_bot(event);
    const bool blank = platform::text::trim_unicode_whitespace(event.content).empty();
    if (event.author.bot || blank ||
        (in_guild && !mentioned && !passes_guild_filter(event.content))) {
        TARN_LOG_INFO(kLogTarget, "[discord] message id={} filtered out", event.id);
        co_return;
    }
    std::string prompt = remove_user_mentions(event.content);
    if (prompt.empty()) {
        co_return;
    }
    TARN_LOG_INFO(kLogTarget, "[discord] forwarding message id={} content={}", event.id,
                  preview(prompt));
    InboundMessage inbound{channel_id_,
                           std::string(kDiscordPlatform),
                           chat_id_of(event.channel_id),
                           std::to_string(event.author.id),
                           event.author.username,
                           std::move(prompt),
                           mentioned,
                           false};
    co_await inbound_->send(std::move(inbound));
}

asio::awaitable<void> Handler::interaction_create(const platform::discord::Interaction& event) {
    if (event.type != platform::discord::kComponentInteraction) {
        co_return;
    }
    auto click = read_approval_custom_id(event.custom_id);
    if (!click) {
        co_return;
    }
    std::string clicker = std::to_string(event.user.id);
    const bool by_requester = clicker == click->requester_id;
    const bool all = click->action == "approve_all";
    std::string answer = !by_requester ? "Only the person who asked can approve or deny this."
                         : all         ? "Approved for the rest of this session."
                                       : "Got it.";
    // Discord gives up on a click not answered within three seconds; the approval itself may
    // wait on a full queue and the routing behind it.
    runtime_.spawn(answer_click(rest_, event.id, event.token, std::move(answer)));
    if (!by_requester) {
        co_return;
    }
    InboundMessage inbound{channel_id_,
                           std::string(kDiscordPlatform),
                           chat_id_of(event.channel_id),
                           std::move(clicker),
                           event.user.username,
                           all ? std::string("/approve-all")
                               : fmt::format("/{} {}", click->action, click->code),
                           false,
                           false,
                           true};
    co_await inbound_->send(std::move(inbound));
}

asio::awaitable<bool> Handler::first_delivery(std::uint64_t message_id) {
    auto seen = co_await seen_message_ids_.lock();
    if (std::ranges::find(*seen, message_id) != seen->end()) {
        co_return false;
    }
    seen->push_back(message_id);
    if (seen->size() > kSeenIdsKept) {
        seen->erase(seen->begin(), seen->begin() + kSeenIdsDropped);
    }
    co_return true;
}

asio::awaitable<bool> Handler::mentions_bot(const platform::discord::Message& event) {
    auto slot = co_await bot_user_id_.lock();
    co_return slot->has_value() &&
        std::ranges::find(event.mentions, **slot) != event.mentions.end();
}

bool Handler::passes_guild_filter(const std::string& content) const {
    if (looks_like_approval_command(content) ||
        platform::text::trim_unicode_whitespace(trigger_word_).empty()) {
        return true;
    }
    return platform::text::to_unicode_lower(content).find(
               platform::text::to_unicode_lower(trigger_word_)) != std::string::npos;
}

} // namespace tarn::channels::discord
