#include "bots/queue.hpp"
#include "bots/state.hpp"

#include <algorithm>

namespace tarn::bots {

using boost::asio::awaitable;

namespace {

bool refuses_prompts(BotStatus status) {
    return status == BotStatus::Stopped || status == BotStatus::Error;
}

} // namespace

awaitable<Result<BotEnqueueResult>> BotManager::enqueue_prompt(std::string bot_id,
                                                               PromptInput input) {
    auto bots = co_await lock();
    const auto found = bots->find(bot_id);
    if (found == bots->end()) {
        co_return fail(agent_not_found(bot_id));
    }
    BotState& state = found->second;
    if (refuses_prompts(state.info.status)) {
        co_return BotEnqueueResult{false, true, state.queue.size(),
                                   "Agent is " + status_display(state.info.status)};
    }
    const std::string stamp = now();
    state.queue.push_back(QueuedBotPrompt{
        std::move(input.prompt), std::move(input.sender), std::move(input.sender_name),
        std::move(input.channel_id), std::move(input.chat_id), std::move(input.conversation_id),
        std::move(input.metadata), stamp});
    refresh_queue_summary(state);
    state.info.updated_at = stamp;
    const std::uint64_t length = state.queue.size();
    const auto notify = state.notify;
    BotInfo copy = state.info;
    bots.unlock();
    emit_bot_update(copy);
    notify->notify_one();
    co_return BotEnqueueResult{true, false, length, std::nullopt};
}

awaitable<std::optional<QueuedBotPrompt>> BotManager::dequeue_prompt(std::string bot_id) {
    auto bots = co_await lock();
    const auto found = bots->find(bot_id);
    if (found == bots->end() || refuses_prompts(found->second.info.status) ||
        found->second.queue.empty()) {
        co_return std::nullopt;
    }
    BotState& state = found->second;
    QueuedBotPrompt prompt = std::move(state.queue.front());
    state.queue.pop_front();
    refresh_queue_summary(state);
    state.info.status = BotStatus::Processing;
    state.info.current_prompt = prompt.prompt;
    state.info.updated_at = now();
    BotInfo copy = state.info;
    bots.unlock();
    emit_bot_update(copy);
    co_return prompt;
}

awaitable<void> BotManager::complete_processing(std::string bot_id) {
    auto bots = co_await lock();
    const auto found = bots->find(bot_id);
    if (found == bots->end()) {
        co_return;
    }
    BotState& state = found->second;
    state.info.current_prompt.reset();
    if (state.info.status == BotStatus::Stopped) {
        state.info.queue_length = state.queue.size();
    } else if (state.queue.empty()) {
        state.info.status = BotStatus::Ready;
    }
    state.info.updated_at = now();
    BotInfo copy = state.info;
    bots.unlock();
    emit_bot_update(copy);
}

awaitable<Result<bool>> BotManager::has_pending_user_prompt(std::string bot_id) {
    auto bots = co_await lock();
    const auto found = bots->find(bot_id);
    if (found == bots->end()) {
        co_return fail(agent_not_found(bot_id));
    }
    const auto& queue = found->second.queue;
    co_return std::any_of(queue.begin(), queue.end(),
                          [](const QueuedBotPrompt& prompt) { return !prompt.is_goal(); });
}

awaitable<Result<std::uint64_t>>
BotManager::purge_goal_prompts(std::string bot_id, std::optional<std::string> conversation_id,
                               std::optional<std::string> session_id) {
    auto bots = co_await lock();
    const auto found = bots->find(bot_id);
    if (found == bots->end()) {
        co_return fail(agent_not_found(bot_id));
    }
    BotState& state = found->second;
    const std::size_t before = state.queue.size();
    std::erase_if(state.queue, [&](const QueuedBotPrompt& prompt) {
        return prompt.is_goal() &&
               (!conversation_id || prompt.conversation_id == conversation_id) &&
               (!session_id || prompt.metadata->session_id == session_id);
    });
    const std::uint64_t removed = before - state.queue.size();
    if (removed == 0) {
        co_return removed;
    }
    refresh_queue_summary(state);
    state.info.updated_at = now();
    BotInfo copy = state.info;
    bots.unlock();
    emit_bot_update(copy);
    co_return removed;
}

} // namespace tarn::bots
