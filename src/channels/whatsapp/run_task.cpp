#include "channels/whatsapp/run_task.hpp"

#include <chrono>

#include "channels/whatsapp/event_handler.hpp"
#include "channels/whatsapp/status.hpp"
#include "channels/whatsapp_backend/store.hpp"
#include "platform/log/logger.hpp"
#include "platform/text/utf8.hpp"
#include "product/endpoints.hpp"

namespace tarn::channels::whatsapp {

namespace asio = boost::asio;
namespace wa = platform::whatsapp;

namespace {

void report_failure(const RunTask& task, std::string message) {
    task.slots->last_error.set(message);
    task.emit(kChannelStatusEvent,
              json::write(scoped_status(task.channel_id, task.channel_name, false, std::nullopt,
                                        std::move(message))));
}

asio::awaitable<void> wait_for_stop(platform::runtime::WakeOneNotifier& stop) {
    const std::chrono::steady_clock::duration check = std::chrono::hours(1);
    for (;;) {
        const bool stopped = co_await stop.wait_for(check);
        if (stopped) {
            co_return;
        }
    }
}

} // namespace

asio::awaitable<void> run_whatsapp_task(RunTask task) {
    const std::string path_text = platform::text::replace_invalid_utf8(task.database.string());
    auto store = co_await whatsapp_backend::AppDbBackedMemoryBackend::open(
        task.runtime, task.database, task.sync, task.channel_id);
    if (!store) {
        const std::string cause = wa::describe(store.error());
        TARN_LOG_ERROR(kLogTarget, "[whatsapp] failed to open app database {}: {}", path_text,
                       cause);
        report_failure(task, "WhatsApp session store error: " + cause);
        co_return;
    }
    wa::ClientBuilder builder(task.library);
    builder.with_store(*store)
        .with_transport_factory(
            {task.runtime.executor(), product::endpoint_url(product::kWhatsAppWeb)})
        .with_http_client({})
        .with_runtime({task.runtime.executor()})
        .on_event(event_handler(
            {task.emit, task.channel_id, task.channel_name, task.slots, task.inbound}));
    auto client = co_await builder.build();
    if (!client) {
        TARN_LOG_ERROR(kLogTarget, "[whatsapp] failed to build bot: {}", client.error());
        report_failure(task, "Build error: " + client.error());
        co_return;
    }
    auto running = (*client)->run();
    if (!running) {
        TARN_LOG_ERROR(kLogTarget, "[whatsapp] failed to run bot: {}", running.error());
        report_failure(task, "Run error: " + running.error());
        co_return;
    }
    task.slots->client.set(*client);
    task.slots->run_handle.set(*running);
    co_await wait_for_stop(*task.stop);
    TARN_LOG_INFO(kLogTarget, "[whatsapp] shutdown requested");
    if (auto handle = task.slots->run_handle.take()) {
        handle->abort();
    }
}

} // namespace tarn::channels::whatsapp
