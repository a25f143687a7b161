#include "channels/telegram/polling.hpp"

#include <cstdio>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "channels/telegram/updates.hpp"
#include "platform/log/logger.hpp"
#include "platform/runtime/sleep.hpp"

namespace tarn::channels::telegram {

namespace asio = boost::asio;

namespace {

std::int64_t next_offset(std::int64_t update_id) {
    return update_id == std::numeric_limits<std::int64_t>::max() ? update_id : update_id + 1;
}

// Answers "/chatid"; whatever comes back is dropped.
asio::awaitable<void> answer_chat_id(std::shared_ptr<const BotApi> api, std::int64_t chat_id) {
    const Json body = chat_id_reply(chat_id);
    auto answered = co_await api->post("sendMessage", body);
    (void)answered;
}

// Handles one answer's updates in order, each id once: the offset moves past every update whose
// id reads, and one that does not read otherwise is logged and skipped. True when the answer held
// an update not seen before.
asio::awaitable<bool> handle_updates(PollingTask& task, std::vector<UpdateEntry>& entries) {
    bool news = false;
    for (auto& entry : entries) {
        if (!entry.update_id) {
            TARN_LOG_WARN(kLogTarget, "[telegram] {} skipped an update without an id",
                          task.bot_name);
            continue;
        }
        const std::int64_t id = *entry.update_id;
        if (task.last_update_id && id <= *task.last_update_id) {
            continue;
        }
        task.last_update_id = id;
        task.offset = next_offset(id);
        news = true;
        if (!entry.update) {
            TARN_LOG_WARN(kLogTarget, "[telegram] {} skipped update {}: {}", task.bot_name, id,
                          entry.update.error());
            continue;
        }
        auto action = read_update(*entry.update, task.channel_id);
        if (auto* request = std::get_if<ChatIdRequest>(&action)) {
            // The bridge answers it when the chat admits the sender.
            request->message.chat_id_question = std::make_shared<const ChatIdQuestion>(
                [api = task.api, chat = request->chat_id] { return answer_chat_id(api, chat); });
            co_await task.inbound->send(std::move(request->message));
        } else if (auto* message = std::get_if<InboundMessage>(&action)) {
            co_await task.inbound->send(std::move(*message));
        }
    }
    co_return news;
}

} // namespace

std::string updates_query(const std::optional<std::int64_t>& offset) {
    std::string query = fmt::format("getUpdates?timeout={}", kLongPollSeconds);
    if (offset) {
        query += fmt::format("&offset={}", *offset);
    }
    return query;
}

asio::awaitable<void> poll_updates(PollingTask task) {
    const BotApi& api = *task.api;
    while (true) {
        if (task.shutdown->load()) {
            TARN_LOG_INFO(kLogTarget, "[telegram] {} polling stopped", task.bot_name);
            co_return;
        }
        const std::string query = updates_query(task.offset);
        auto answer = co_await api.get(query, std::chrono::milliseconds(kPollExchangeLimit));
        if (!answer) {
            fmt::print(stderr, "[telegram] polling error: {}\n", answer.error());
            co_await platform::runtime::sleep_for(kPollRetryPause);
            continue;
        }
        auto batch = decode_update_batch(*answer);
        if (!batch || !batch->ok || !batch->result) {
            co_await platform::runtime::sleep_for(kPollRetryPause);
            continue;
        }
        const bool news = co_await handle_updates(task, *batch->result);
        if (!news && !batch->result->empty()) {
            // Only updates seen before: a server that repeats itself is not asked again at once.
            co_await platform::runtime::sleep_for(kPollRetryPause);
        }
    }
}

} // namespace tarn::channels::telegram
