#include "channels/telegram/polling.hpp"

#include <cstdio>
#include <limits>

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
asio::awaitable<void> answer_chat_id(PollingTask& task, std::int64_t chat_id) {
    const Json body = chat_id_reply(chat_id);
    const BotApi& api = *task.api;
    auto answered =
        co_await task.runtime.run_blocking([&] { return api.post("sendMessage", body); });
    (void)answered;
}

// Handles one answer's updates in order; the offset moves past each of them.
asio::awaitable<void> handle_updates(PollingTask& task, std::vector<TelegramUpdate>& updates) {
    for (auto& update : updates) {
        task.offset = next_offset(update.update_id);
        auto action = read_update(update, task.channel_id);
        if (auto* request = std::get_if<ChatIdRequest>(&action)) {
            co_await answer_chat_id(task, request->chat_id);
        } else if (auto* message = std::get_if<InboundMessage>(&action)) {
            co_await task.inbound->send(std::move(*message));
        }
    }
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
        auto answer = co_await task.runtime.run_blocking(
            [&] { return api.get(query, std::chrono::milliseconds(kPollExchangeLimit)); });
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
        co_await handle_updates(task, *batch->result);
    }
}

} // namespace tarn::channels::telegram
