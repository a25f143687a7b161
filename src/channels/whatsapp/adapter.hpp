#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "channels/inbound_queue.hpp"
#include "channels/types.hpp"
#include "channels/whatsapp/slots.hpp"
#include "database/write_gate/sync_runtime.hpp"
#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/whatsapp/client.hpp"

namespace tarn::channels::whatsapp {

// What a WhatsApp channel's start needs of the app.
struct StartContext {
    EventSink emit;
    std::filesystem::path database;
    std::shared_ptr<database::write_gate::SyncRuntimeState> sync;
    std::string channel_id;
    std::string channel_name;
    InboundSender inbound;
};

// One WhatsApp channel: the user's own account as a linked device. Its run task reports pairing
// and connection through events and the shared slots the status is read from.
class WhatsAppAdapter {
public:
    WhatsAppAdapter(platform::runtime::Runtime& runtime,
                    std::shared_ptr<platform::whatsapp::ClientLibrary> library);
    WhatsAppAdapter(const WhatsAppAdapter&) = delete;
    WhatsAppAdapter& operator=(const WhatsAppAdapter&) = delete;

    // Resets the slots and starts the run task; the channel is not connected yet.
    void start(StartContext context);

    // Flushes the client's session, signals the run task, aborts the client's run and resets
    // every slot. Never fails.
    boost::asio::awaitable<void> stop();

    // Platform "whatsapp"; bot name "WhatsApp" while connected; the last error.
    ChannelStatus status() const;

    // The whole text as one message; replies to the own chat go to the own phone-number address.
    // Errors (final): "WhatsApp client is not connected", "Invalid WhatsApp chat JID '{}': {}",
    // "WhatsApp send failed: {}".
    boost::asio::awaitable<SendOutcome> send_message(std::string chat_id, std::string text,
                                                     PartProgress& progress);

    const std::shared_ptr<AdapterSlots>& slots() const { return slots_; }

private:
    platform::runtime::Runtime& runtime_;
    std::shared_ptr<platform::whatsapp::ClientLibrary> library_;
    std::shared_ptr<AdapterSlots> slots_;
};

} // namespace tarn::channels::whatsapp
