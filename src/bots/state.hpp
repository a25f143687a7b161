#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "bots/config.hpp"
#include "bots/types.hpp"
#include "platform/result.hpp"
#include "platform/runtime/async_mutex.hpp"
#include "platform/runtime/wake_one_notifier.hpp"

namespace tarn::bots {

// One agent: its record, its waiting prompts (oldest first) and the notifier an enqueue signals.
struct BotState {
    explicit BotState(BotInfo record)
        : info(std::move(record)), notify(std::make_shared<platform::runtime::WakeOneNotifier>()) {}

    BotInfo info;
    std::deque<QueuedBotPrompt> queue;
    std::shared_ptr<platform::runtime::WakeOneNotifier> notify;
};

using BotMap = std::unordered_map<std::string, BotState>;

// The agents of the running process, in memory only. One async mutex guards every agent; it is
// held for work in memory alone, and "tarn:bot-update" goes out after it is released, from a copy
// taken under it.
class BotManager {
public:
    using UpdateListener = std::function<void(const BotUpdateEvent&)>;
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    using Guard = platform::runtime::AsyncMutex<BotMap>::Guard;

    // `managed_root` is where managed workspaces go (or why it has no place); `on_update` sends
    // "tarn:bot-update".
    BotManager(boost::asio::any_io_executor executor, Result<std::filesystem::path> managed_root,
               UpdateListener on_update, Clock clock = std::chrono::system_clock::now);

    // The lock over every agent, for callers outside this folder that change a queue themselves.
    boost::asio::awaitable<Guard> lock() { return bots_.lock(); }

    // "workspaces" in the app data folder; "Failed to resolve app data directory: {}".
    const Result<std::filesystem::path>& managed_workspace_root() const { return managed_root_; }

    // The trimmed requested folder, or the agent's managed folder when none is requested; created
    // with its parents. Errors: the root's, "Failed to create workspace directory: {}" (also for
    // a requested folder that is not absolute or climbs with "..").
    Result<std::string> resolve_workspace_path(const std::string& bot_id,
                                               const std::optional<std::string>& requested) const;

    // RFC 3339 with "+00:00".
    std::string now() const;

    // Sends "tarn:bot-update" for the record.
    void emit_bot_update(const BotInfo& info) const;

    // Registry operations.
    boost::asio::awaitable<std::vector<BotInfo>> list_bots();
    boost::asio::awaitable<std::optional<BotInfo>> get_bot(std::string bot_id);
    boost::asio::awaitable<Status> delete_bot(std::string bot_id);
    boost::asio::awaitable<Status> bind_channel(std::string bot_id, ChannelBinding binding);
    boost::asio::awaitable<Result<BotInfo>> set_bot_status(std::string bot_id, BotStatus status);
    boost::asio::awaitable<void> set_bot_error(std::string bot_id, std::string message);
    boost::asio::awaitable<Result<BotInfo>> update_bot_config(std::string bot_id,
                                                              CreateBotParams params);

    // Lifecycle steps (lifecycle.cpp).
    boost::asio::awaitable<Result<BotInfo>> create_bot(CreateBotParams params);
    boost::asio::awaitable<Result<BotInfo>> restore_bot(RestoreBotParams params);
    boost::asio::awaitable<Status> stop_bot(std::string bot_id);

    // Prompt queue (queue_ops.cpp).
    struct PromptInput {
        std::string prompt;
        std::optional<std::string> sender;
        std::optional<std::string> sender_name;
        std::optional<std::string> channel_id;
        std::optional<std::string> chat_id;
        std::optional<std::string> conversation_id;
        std::optional<BotPromptMetadata> metadata;
    };
    boost::asio::awaitable<Result<BotEnqueueResult>> enqueue_prompt(std::string bot_id,
                                                                    PromptInput input);
    boost::asio::awaitable<std::optional<QueuedBotPrompt>> dequeue_prompt(std::string bot_id);
    boost::asio::awaitable<void> complete_processing(std::string bot_id);
    boost::asio::awaitable<Result<bool>> has_pending_user_prompt(std::string bot_id);
    boost::asio::awaitable<Result<std::uint64_t>>
    purge_goal_prompts(std::string bot_id, std::optional<std::string> conversation_id,
                       std::optional<std::string> session_id);

    // Registers a finished record, replacing an agent of the same id, and announces it.
    boost::asio::awaitable<void> insert_bot(BotInfo info);

private:
    platform::runtime::AsyncMutex<BotMap> bots_;
    Result<std::filesystem::path> managed_root_;
    UpdateListener on_update_;
    Clock clock_;
};

// "Agent '{}' not found".
std::string agent_not_found(const std::string& bot_id);

// An id that names a folder of its own under the managed root: not blank, not "." or "..", no
// "/", "\" or control characters.
bool is_safe_bot_id(std::string_view bot_id);

} // namespace tarn::bots
