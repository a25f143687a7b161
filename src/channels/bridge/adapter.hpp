#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "channels/discord/adapter.hpp"
#include "channels/inbound_queue.hpp"
#include "channels/telegram/adapter.hpp"
#include "channels/types.hpp"
#include "channels/whatsapp/adapter.hpp"
#include "database/write_gate/sync_runtime.hpp"
#include "platform/result.hpp"
#include "platform/shell/app.hpp"

namespace tarn::channels::bridge {

// The running adapter of one channel, whichever platform it speaks.
class ChannelAdapter {
public:
    explicit ChannelAdapter(std::shared_ptr<telegram::TelegramAdapter> telegram)
        : platform_(std::move(telegram)) {}
    explicit ChannelAdapter(std::shared_ptr<discord::DiscordAdapter> discord)
        : platform_(std::move(discord)) {}
    explicit ChannelAdapter(std::shared_ptr<whatsapp::WhatsAppAdapter> whatsapp)
        : platform_(std::move(whatsapp)) {}

    // As the adapter reports it, with empty id and name.
    ChannelStatus status() const;
    // Ends the platform connection; never fails.
    boost::asio::awaitable<void> stop() const;
    // WhatsApp's running client logs out (platform::whatsapp::Client::logout); none where no
    // client runs.
    boost::asio::awaitable<std::optional<Status>> log_out() const;
    // Both resume after the parts `progress` counts as delivered, and count the parts they post.
    boost::asio::awaitable<SendOutcome> send_message(std::string chat_id, std::string text,
                                                     PartProgress& progress) const;
    // Discord's with its buttons; elsewhere the question worded by format_approval_request_text.
    boost::asio::awaitable<SendOutcome> send_approval_request(std::string chat_id,
                                                              ChannelApprovalRequest request,
                                                              PartProgress& progress) const;
    boost::asio::awaitable<Status> send_typing(std::string chat_id) const;

private:
    std::variant<std::shared_ptr<telegram::TelegramAdapter>,
                 std::shared_ptr<discord::DiscordAdapter>,
                 std::shared_ptr<whatsapp::WhatsAppAdapter>>
        platform_;
};

// One registered channel; its id is the registry's key.
struct ChannelEntry {
    ChannelAdapter adapter;
    std::string name;
    std::string platform;

    // The adapter's status under this entry's id and name.
    ChannelStatus status(const std::string& id) const;
};

// What a connect asks to build.
struct AdapterRequest {
    std::string id;
    std::string name;
    // "telegram", "discord" or "whatsapp".
    std::string platform;
    std::optional<std::string> token;
    bool allow_pairing = true;
};

// What adapters reach of the app: its runtime, paths and states (the WhatsApp client library
// when one is registered), the window events and the database gates.
struct AdapterServices {
    platform::shell::AppHandle app;
    EventSink emit;
    std::shared_ptr<database::write_gate::SyncRuntimeState> sync;
};

// Builds and starts the platform's adapter; its messages go to `inbound`. None only for a
// WhatsApp channel that may not pair and has no paired session stored. Errors: "Telegram requires
// a bot token", "Discord requires a bot token", the start's text, the database path's error and
// "WhatsApp session store error: {}".
boost::asio::awaitable<Result<std::optional<ChannelAdapter>>>
build_channel_adapter(const AdapterServices& services, AdapterRequest request,
                      InboundSender inbound);

} // namespace tarn::channels::bridge
