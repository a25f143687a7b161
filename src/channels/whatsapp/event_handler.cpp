#include "channels/whatsapp/event_handler.hpp"

#include <chrono>

#include "channels/whatsapp/addresses.hpp"
#include "channels/whatsapp/status.hpp"
#include "platform/log/logger.hpp"

namespace tarn::channels::whatsapp {

namespace asio = boost::asio;
namespace wa = platform::whatsapp;

namespace {

void emit_status(const EventContext& context, bool connected,
                 std::optional<std::string> error = std::nullopt) {
    const auto bot_name = connected ? std::optional<std::string>(kBotName) : std::nullopt;
    context.emit(kChannelStatusEvent,
                 json::write(scoped_status(context.channel_id, context.channel_name, connected,
                                           bot_name, std::move(error))));
}

asio::awaitable<void> on_connected(const EventContext& context, wa::Client& client) {
    if (auto flushed = co_await client.flush_persisted(); !flushed) {
        TARN_LOG_WARN(kLogTarget, "[whatsapp] failed to flush persisted session on connect: {}",
                      wa::describe(flushed.error()));
    }
    context.slots->connected.set(true);
    context.slots->last_error.set(std::nullopt);
    emit_status(context, true);
    TARN_LOG_INFO(kLogTarget, "[whatsapp] connected");
}

asio::awaitable<void> on_message(const EventContext& context, const wa::ChatMessage& message,
                                 const wa::Client& client) {
    auto text = wa::text_content(message.content);
    if (!text || text->empty()) {
        co_return;
    }
    const std::string chat_text = wa::to_string(message.chat);
    const std::string chat_id = normalize_whatsapp_chat_id(chat_text);
    if (message.from_me) {
        const auto now = std::chrono::steady_clock::now();
        const bool echo = context.slots->recent_outbound.with([&](RecentOutbound& recent) {
            return should_ignore_outbound_echo(recent, chat_id, message.id, *text, now);
        });
        if (echo) {
            TARN_LOG_DEBUG(kLogTarget, "[whatsapp] ignored outbound echo for chat {}", chat_id);
            co_return;
        }
    }
    const auto device = client.device_snapshot();
    if (!is_whatsapp_self_chat(message.chat, device.phone_number, device.lid)) {
        TARN_LOG_DEBUG(kLogTarget, "[whatsapp] ignored a message outside the own chat: {}",
                       chat_id);
        co_return;
    }
    const std::string sender = wa::to_string(message.sender);
    InboundMessage inbound{context.channel_id,
                           std::string(kWhatsAppPlatform),
                           chat_id,
                           sender,
                           message.push_name.empty() ? sender : message.push_name,
                           std::move(*text),
                           false,
                           true};
    co_await context.inbound->send(std::move(inbound));
}

} // namespace

asio::awaitable<void> process_event(EventContext context, wa::Event event,
                                    std::shared_ptr<wa::Client> client) {
    if (std::holds_alternative<wa::Connected>(event)) {
        co_await on_connected(context, *client);
    } else if (std::holds_alternative<wa::Disconnected>(event)) {
        context.slots->connected.set(false);
        context.slots->last_error.set(std::nullopt);
        emit_status(context, false);
    } else if (std::holds_alternative<wa::LoggedOut>(event)) {
        context.slots->connected.set(false);
        context.slots->last_error.set(std::string(kLoggedOutError));
        emit_status(context, false, std::string(kLoggedOutError));
    } else if (const auto* failed = std::get_if<wa::SidecarFailed>(&event)) {
        context.slots->connected.set(false);
        context.slots->last_error.set(failed->error);
        emit_status(context, false, failed->error);
    } else if (const auto* qr = std::get_if<wa::PairingQrCode>(&event)) {
        context.emit(kQrEvent, json::write(WhatsAppQrCodePayload{context.channel_id, qr->code}));
        TARN_LOG_INFO(kLogTarget, "[whatsapp] QR code generated");
    } else if (const auto* pairing = std::get_if<wa::PairingCode>(&event)) {
        context.emit(kPairingCodeEvent, Json(pairing->code));
    } else if (const auto* message = std::get_if<wa::ChatMessage>(&event)) {
        co_await on_message(context, *message, *client);
    }
}

wa::EventHandler event_handler(EventContext context) {
    return [context](wa::Event event, std::shared_ptr<wa::Client> client) {
        return process_event(context, std::move(event), std::move(client));
    };
}

} // namespace tarn::channels::whatsapp
