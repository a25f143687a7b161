#include "bots/queue.hpp"
#include "bots/state.hpp"

#include "platform/random/uuid.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::bots {

using boost::asio::awaitable;

awaitable<Result<BotInfo>> BotManager::create_bot(CreateBotParams params) {
    std::string id = platform::random::new_uuid_v4();
    const std::string stamp = now();
    TARN_CO_TRY(workspace, resolve_workspace_path(id, params.workspace_path));
    TARN_CO_TRY(info, bot_info_for_create(params, std::move(id), std::move(workspace), stamp));
    co_await insert_bot(info);
    co_return info;
}

awaitable<Result<BotInfo>> BotManager::restore_bot(RestoreBotParams params) {
    std::string id(platform::text::trim_unicode_whitespace(params.id));
    // The id names the agent's managed folder and container: it must be one path component.
    if (!is_safe_bot_id(id)) {
        co_return fail("Agents need a valid id.");
    }
    const std::string stamp = now();
    TARN_CO_TRY(workspace, resolve_workspace_path(id, params.config.workspace_path));
    TARN_CO_TRY(info, bot_info_for_restore(params, std::move(id), std::move(workspace), stamp));
    co_await insert_bot(info);
    co_return info;
}

awaitable<Status> BotManager::stop_bot(std::string bot_id) {
    auto bots = co_await lock();
    const auto found = bots->find(bot_id);
    if (found == bots->end()) {
        co_return fail(agent_not_found(bot_id));
    }
    BotState& state = found->second;
    state.info.status = BotStatus::Stopped;
    state.info.current_prompt.reset();
    state.info.updated_at = now();
    state.queue.clear();
    refresh_queue_summary(state);
    BotInfo copy = state.info;
    bots.unlock();
    emit_bot_update(copy);
    co_return Status{};
}

} // namespace tarn::bots
