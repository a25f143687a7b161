#include "channels/whatsapp/adapter.hpp"

#include <chrono>

#include <fmt/format.h>

#include "channels/whatsapp/addresses.hpp"
#include "channels/whatsapp/run_task.hpp"
#include "channels/whatsapp/status.hpp"
#include "platform/log/logger.hpp"

namespace tarn::channels::whatsapp {

namespace asio = boost::asio;
namespace wa = platform::whatsapp;

WhatsAppAdapter::WhatsAppAdapter(platform::runtime::Runtime& runtime,
                                 std::shared_ptr<wa::ClientLibrary> library)
    : runtime_(runtime), library_(std::move(library)), slots_(std::make_shared<AdapterSlots>()) {}

void WhatsAppAdapter::start(StartContext context) {
    auto stop = std::make_shared<platform::runtime::WakeOneNotifier>();
    slots_->shutdown_tx.set(stop);
    slots_->connected.set(false);
    slots_->last_error.set(std::nullopt);
    slots_->client.set(nullptr);
    slots_->recent_outbound.set({});
    runtime_.spawn(run_whatsapp_task(
        RunTask{runtime_, std::move(context.emit), library_, std::move(context.database),
                std::move(context.channel_id), std::move(context.channel_name),
                std::move(context.sync), slots_, std::move(context.inbound), std::move(stop)}));
}

asio::awaitable<void> WhatsAppAdapter::stop() {
    if (auto client = slots_->client.get()) {
        if (auto flushed = co_await client->flush_persisted(); !flushed) {
            TARN_LOG_WARN(kLogTarget, "[whatsapp] failed to flush persisted session on stop: {}",
                          wa::describe(flushed.error()));
        }
    }
    if (auto stop = slots_->shutdown_tx.take()) {
        stop->notify_one();
    }
    if (auto handle = slots_->run_handle.take()) {
        handle->abort();
    }
    slots_->connected.set(false);
    slots_->last_error.set(std::nullopt);
    slots_->client.set(nullptr);
    slots_->recent_outbound.set({});
}

ChannelStatus WhatsAppAdapter::status() const {
    const bool connected = slots_->connected.get();
    return scoped_status("", "", connected,
                         connected ? std::optional<std::string>(kBotName) : std::nullopt,
                         slots_->last_error.get());
}

asio::awaitable<SendOutcome> WhatsAppAdapter::send_message(std::string chat_id, std::string text,
                                                           PartProgress& progress) {
    if (progress.delivered > 0) {
        co_return SendOutcome{};
    }
    auto client = slots_->client.get();
    if (!client) {
        co_return send_refused("WhatsApp client is not connected");
    }
    const std::string address(chat_address_text(chat_id));
    const std::string chat_key = normalize_whatsapp_chat_id(address);
    auto chat = wa::parse_jid(address);
    if (!chat) {
        co_return send_refused(
            fmt::format("Invalid WhatsApp chat JID '{}': {}", address, chat.error()));
    }
    const auto device = client->device_snapshot();
    wa::Jid target = resolve_outbound_chat_jid(*chat, device.phone_number, device.lid);
    if (target != *chat) {
        TARN_LOG_INFO(kLogTarget, "[whatsapp] sending self-chat reply via {} instead of {}",
                      wa::to_string(target), wa::to_string(*chat));
    }
    slots_->recent_outbound.with([&](RecentOutbound& recent) {
        track_pending_outbound_echo(recent, chat_key, text, std::chrono::steady_clock::now());
    });
    std::string message_id = client->generate_message_id();
    std::string sent_text = text;
    std::string sent_id = message_id;
    auto sent =
        co_await client->send_text(std::move(target), std::move(sent_id), std::move(sent_text));
    if (!sent) {
        slots_->recent_outbound.with(
            [&](RecentOutbound& recent) { clear_pending_outbound_echo(recent, chat_key, text); });
        SendFailure failure{"WhatsApp send failed: " + sent.error()};
        failure.transient = wa::is_transient_send_error(sent.error());
        co_return std::unexpected(std::move(failure));
    }
    slots_->recent_outbound.with([&](RecentOutbound& recent) {
        confirm_outbound_echo(recent, chat_key, text, message_id, std::chrono::steady_clock::now());
    });
    progress.advance(1);
    co_return SendOutcome{};
}

} // namespace tarn::channels::whatsapp
