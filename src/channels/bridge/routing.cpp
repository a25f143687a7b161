#include "channels/bridge/routing.hpp"

#include "channels/approval.hpp"
#include "channels/bridge/bridge.hpp"
#include "channels/bridge/context.hpp"
#include "channels/bridge/prompt.hpp"
#include "platform/log/logger.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::channels::bridge {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kLogTarget = "vesk_tarn_lib::channels::bridge";
constexpr std::size_t kLoggedPromptBytes = 50;

// The start of a prompt as a quoted, escaped string.
std::string logged_prompt(std::string_view prompt) {
    const std::size_t end = platform::text::char_boundary_at_or_before(prompt, kLoggedPromptBytes);
    return Json(std::string(prompt.substr(0, end)))
        .dump(-1, ' ', false, Json::error_handler_t::replace);
}

struct BoundBot {
    std::string id;
    bots::ChannelBinding binding;
};

// The agents whose binding takes the message, in the agents' order.
asio::awaitable<std::vector<BoundBot>> bound_bots(const BridgeServices& services,
                                                  const InboundMessage& message) {
    std::vector<BoundBot> bound;
    auto bots = co_await services.bots->list_bots();
    for (auto& bot : bots) {
        if (bot.channel_binding && channel_binding_can_receive_message(
                                       *bot.channel_binding, message.channel_id, message.platform,
                                       message.chat_id, message.is_self_chat)) {
            bound.push_back({std::move(bot.id), std::move(*bot.channel_binding)});
        }
    }
    co_return bound;
}

// Those of `bound` whose sender groups admit the message's sender.
std::vector<BoundBot> admitting(const BridgeServices& services, const InboundMessage& message,
                                std::vector<BoundBot> bound) {
    std::erase_if(bound, [&](const BoundBot& bot) {
        if (services.senders->evaluate_sender(bot.binding.sender_group_ids, message.platform,
                                              message.channel_id, message.sender)) {
            return false;
        }
        TARN_LOG_INFO(kLogTarget, "[bridge] sender {} denied for bot {} in chat {}",
                      message.sender, bot.id, message.chat_id);
        return true;
    });
    return bound;
}

// The agents that take the message and admit its sender, and whether a binding took the message
// but its groups refused the sender.
struct Admission {
    std::vector<BoundBot> admitted;
    bool sender_refused = false;
};

asio::awaitable<Admission> admitted_bots(const BridgeServices& services,
                                         const InboundMessage& message) {
    auto bound = co_await bound_bots(services, message);
    const auto bound_count = bound.size();
    Admission admission{.admitted = admitting(services, message, std::move(bound))};
    admission.sender_refused = admission.admitted.size() < bound_count;
    co_return admission;
}

} // namespace

bool channel_binding_can_receive_message(const bots::ChannelBinding& binding,
                                         std::string_view channel_id, std::string_view platform,
                                         std::string_view chat_id, bool is_self_chat) {
    if (platform == kWhatsAppPlatform && !is_self_chat) {
        return false;
    }
    return binding.platform == platform && binding.chat_id == chat_id &&
           (binding.channel_id.empty() || binding.channel_id == channel_id);
}

asio::awaitable<void> ChannelBridge::process_inbound() {
    while (true) {
        auto message = co_await inbound_->receive();
        if (!message) {
            co_return;
        }
        co_await route_message(std::move(*message));
    }
}

asio::awaitable<std::string> ChannelBridge::resolve_channel_id(const InboundMessage& message) {
    if (!message.channel_id.empty()) {
        co_return message.channel_id;
    }
    auto channels = co_await channels_.lock();
    for (const auto& [id, entry] : *channels) {
        if (entry.platform == message.platform) {
            co_return id;
        }
    }
    co_return std::string();
}

asio::awaitable<void> ChannelBridge::route_approval_answer(const InboundMessage& message) {
    const auto verdict =
        approval_answers_.admit(message.channel_id, message.chat_id, message.sender);
    if (verdict.report) {
        TARN_LOG_INFO(kLogTarget,
                      "[bridge] too many approval answers from {} in chat {}; dropped since the "
                      "last such line: {}",
                      message.sender, message.chat_id, *verdict.report);
    }
    if (!verdict.admitted || (co_await admitted_bots(services_, message)).admitted.empty()) {
        co_return;
    }
    services_.emit(kChannelMessageEvent, json::write(message));
}

// The id of a chat no agent is bound to is told to anyone, who needs it to bind one; a bound
// chat's id only to a sender one of its agents admits.
asio::awaitable<void> ChannelBridge::route_chat_id_question(const InboundMessage& message) {
    auto bound = co_await bound_bots(services_, message);
    if (!bound.empty() && admitting(services_, message, std::move(bound)).empty()) {
        TARN_LOG_INFO(kLogTarget, "[bridge] chat id request from {} in chat {} not answered",
                      message.sender, message.chat_id);
        co_return;
    }
    services_.app.runtime().spawn(message.chat_id_question->answer());
}

asio::awaitable<void> ChannelBridge::route_message(InboundMessage message) {
    TARN_LOG_INFO(kLogTarget, "[bridge] inbound: platform={} sender={} prompt={}", message.platform,
                  message.sender_name, logged_prompt(message.prompt));
    std::string channel_id = co_await resolve_channel_id(message);
    message.channel_id = std::move(channel_id);
    const bool from_whatsapp = message.platform == kWhatsAppPlatform;
    if (from_whatsapp && !message.is_self_chat) {
        TARN_LOG_INFO(kLogTarget,
                      "[bridge] ignored WhatsApp message outside the paired account's own chat: {}",
                      message.chat_id);
        co_return;
    }
    if (message.chat_id_question) {
        co_await route_chat_id_question(message);
        co_return;
    }
    if (message.button_click || looks_like_approval_command(message.prompt)) {
        co_await route_approval_answer(message);
        co_return;
    }
    Json routed = json::write(message);
    auto [admitted, sender_refused] = co_await admitted_bots(services_, message);
    const bool single_recipient = admitted.size() == 1;
    std::vector<BotPrompt> dispatch;
    for (const auto& bot : admitted) {
        auto context = co_await latest_channel_conversation_context(
            services_.app.paths(), *services_.sync, routing_database_, message.channel_id,
            message.chat_id, bot.id, single_recipient);
        auto prompt =
            prepare_prompt_for_run(message.platform, message.prompt, bot.binding.trigger_word,
                                   message.mentioned_bot, context.has_value());
        if (prompt) {
            dispatch.push_back({bot.id, std::move(*prompt), message.sender, message.sender_name,
                                message.chat_id, message.channel_id, std::move(context)});
        }
    }
    if (dispatch.empty()) {
        // A message the sender groups kept out is shown to the owner, marked, and never answered.
        const bool refused = sender_refused && admitted.empty();
        if (refused) {
            routed["refused"] = true;
        }
        if (from_whatsapp || refused) {
            services_.emit(kChannelMessageEvent, routed);
        }
        co_return;
    }
    services_.emit(kChannelMessageEvent, routed);
    for (const auto& prompt : dispatch) {
        services_.emit(kBotPromptEvent, json::write(prompt));
    }
}

} // namespace tarn::channels::bridge
