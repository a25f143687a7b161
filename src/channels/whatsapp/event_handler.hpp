#pragma once

#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "channels/inbound_queue.hpp"
#include "channels/types.hpp"
#include "channels/whatsapp/slots.hpp"
#include "platform/whatsapp/client.hpp"

namespace tarn::channels::whatsapp {

// What each event's job holds its own copy of.
struct EventContext {
    EventSink emit;
    std::string channel_id;
    std::string channel_name;
    std::shared_ptr<AdapterSlots> slots;
    InboundSender inbound;
};

// Turns one client event into the channel's status, the pairing events and inbound messages:
// connected, disconnected and logged out change the status; QR and pairing codes go to the
// window; texts of the account's own chat go to the inbound queue, except the echo of the
// adapter's own sends. Texts of every other chat are dropped.
boost::asio::awaitable<void> process_event(EventContext context, platform::whatsapp::Event event,
                                           std::shared_ptr<platform::whatsapp::Client> client);

// The handler registered with the client builder.
platform::whatsapp::EventHandler event_handler(EventContext context);

} // namespace tarn::channels::whatsapp
