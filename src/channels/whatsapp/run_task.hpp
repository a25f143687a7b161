#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "channels/inbound_queue.hpp"
#include "channels/types.hpp"
#include "channels/whatsapp/slots.hpp"
#include "database/write_gate/sync_runtime.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/runtime/wake_one_notifier.hpp"
#include "platform/whatsapp/client.hpp"

namespace tarn::channels::whatsapp {

// What the run task of one started channel owns.
struct RunTask {
    platform::runtime::Runtime& runtime;
    EventSink emit;
    std::shared_ptr<platform::whatsapp::ClientLibrary> library;
    std::filesystem::path database;
    std::string channel_id;
    std::string channel_name;
    std::shared_ptr<database::write_gate::SyncRuntimeState> sync;
    std::shared_ptr<AdapterSlots> slots;
    InboundSender inbound;
    std::shared_ptr<platform::runtime::WakeOneNotifier> stop;
};

// Opens the channel's session store, builds and runs the client on it, publishes the client and
// its run handle, waits for the stop signal and then aborts the run. A failure to open the store
// ("WhatsApp session store error: {}"), build ("Build error: {}") or run ("Run error: {}") the
// client ends the task with that text in `last_error` and in a status event.
boost::asio::awaitable<void> run_whatsapp_task(RunTask task);

} // namespace tarn::channels::whatsapp
