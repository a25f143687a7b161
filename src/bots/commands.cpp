#include "bots/commands.hpp"

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "bots/managed.hpp"
#include "bots/state.hpp"
#include "commands/command_names.hpp"
#include "policies/senders/sender_groups.hpp"

namespace tarn::bots {

namespace {

using boost::asio::awaitable;
using namespace commands::names;

template <class T> struct IsResult : std::false_type {};
template <class T> struct IsResult<Result<T>> : std::true_type {};

// An operation's answer as the command's: a Result as its value or error, a plain value written
// as JSON, nothing as null.
template <class T> CommandResult encode(T answer) {
    if constexpr (IsResult<T>::value) {
        return to_command_result(std::move(answer));
    } else {
        return json::write(answer);
    }
}

// The shared services a command names, taken after its arguments.
struct SharedServices {
    std::shared_ptr<BotManager> bots;
    std::shared_ptr<containers::runtime::ContainerRuntime> containers;
    std::shared_ptr<policies::mount::MountPolicyState> mount_policy;
    std::shared_ptr<policies::network::NetworkGuardState> network_guard;

    ContainerServices container_services(const Args& args) const {
        return {args.app().runtime(), *containers};
    }
    SandboxServices sandbox_services(const Args& args) const {
        return {container_services(args), *mount_policy, *network_guard};
    }
};

Result<SharedServices> container_states(const Args& args) {
    SharedServices shared;
    TARN_TRY(bots, args.state<BotManager>("state"));
    TARN_TRY(containers, args.state<containers::runtime::ContainerRuntime>("containerState"));
    shared.bots = std::move(bots);
    shared.containers = std::move(containers);
    return shared;
}

Result<SharedServices> sandbox_states(const Args& args) {
    TARN_TRY(shared, container_states(args));
    TARN_TRY(mount_policy, args.state<policies::mount::MountPolicyState>("mountPolicyState"));
    TARN_TRY(network_guard, args.state<policies::network::NetworkGuardState>("networkGuardState"));
    shared.mount_policy = std::move(mount_policy);
    shared.network_guard = std::move(network_guard);
    return shared;
}

// A registry operation on the agent named by "botId".
template <auto operation> awaitable<CommandResult> by_bot_id(Args args) {
    TARN_CO_TRY(bot_id, args.required<std::string>("botId"));
    TARN_CO_TRY(bots, args.state<BotManager>("state"));
    auto answer = co_await ((*bots).*operation)(std::move(bot_id));
    co_return encode(std::move(answer));
}

// Completion answers nothing, so it is not one of the above.
awaitable<CommandResult> complete_processing(Args args) {
    TARN_CO_TRY(bot_id, args.required<std::string>("botId"));
    TARN_CO_TRY(bots, args.state<BotManager>("state"));
    co_await bots->complete_processing(std::move(bot_id));
    co_return Json(nullptr);
}

awaitable<CommandResult> list_bots(Args args) {
    TARN_CO_TRY(bots, args.state<BotManager>("state"));
    auto list = co_await bots->list_bots();
    co_return json::write(list);
}

awaitable<CommandResult> set_bot_error(Args args) {
    TARN_CO_TRY(bot_id, args.required<std::string>("botId"));
    TARN_CO_TRY(error, args.required<std::string>("error"));
    TARN_CO_TRY(bots, args.state<BotManager>("state"));
    co_await bots->set_bot_error(std::move(bot_id), std::move(error));
    co_return Json(nullptr);
}

awaitable<CommandResult> bind_bot_channel(Args args) {
    TARN_CO_TRY(bot_id, args.required<std::string>("botId"));
    ChannelBinding binding;
    TARN_CO_TRY(channel_id, args.required<std::string>("channelId"));
    TARN_CO_TRY(platform, args.required<std::string>("platform"));
    TARN_CO_TRY(chat_id, args.required<std::string>("chatId"));
    TARN_CO_TRY(trigger_word, args.optional<std::string>("triggerWord"));
    TARN_CO_TRY(sender_group_ids, args.optional<std::vector<std::string>>("senderGroupIds"));
    TARN_CO_TRY(bots, args.state<BotManager>("state"));
    binding.channel_id = std::move(channel_id);
    binding.platform = std::move(platform);
    binding.chat_id = std::move(chat_id);
    binding.trigger_word = std::move(trigger_word);
    binding.sender_group_ids =
        sender_group_ids ? std::move(*sender_group_ids)
                         : std::vector<std::string>{std::string(policies::senders::kAnyoneGroupId)};
    auto bound = co_await bots->bind_channel(std::move(bot_id), std::move(binding));
    co_return to_command_result(std::move(bound));
}

awaitable<CommandResult> enqueue_bot_prompt(Args args) {
    TARN_CO_TRY(bot_id, args.required<std::string>("botId"));
    BotManager::PromptInput input;
    TARN_CO_TRY(prompt, args.required<std::string>("prompt"));
    TARN_CO_TRY(sender, args.optional<std::string>("sender"));
    TARN_CO_TRY(sender_name, args.optional<std::string>("senderName"));
    TARN_CO_TRY(channel_id, args.optional<std::string>("channelId"));
    TARN_CO_TRY(chat_id, args.optional<std::string>("chatId"));
    TARN_CO_TRY(conversation_id, args.optional<std::string>("conversationId"));
    TARN_CO_TRY(metadata, args.optional<BotPromptMetadata>("metadata"));
    TARN_CO_TRY(bots, args.state<BotManager>("state"));
    input.prompt = std::move(prompt);
    input.sender = std::move(sender);
    input.sender_name = std::move(sender_name);
    input.channel_id = std::move(channel_id);
    input.chat_id = std::move(chat_id);
    input.conversation_id = std::move(conversation_id);
    input.metadata = std::move(metadata);
    auto result = co_await bots->enqueue_prompt(std::move(bot_id), std::move(input));
    co_return to_command_result(std::move(result));
}

awaitable<CommandResult> purge_bot_goal_prompts(Args args) {
    TARN_CO_TRY(bot_id, args.required<std::string>("botId"));
    TARN_CO_TRY(conversation_id, args.optional<std::string>("conversationId"));
    TARN_CO_TRY(session_id, args.optional<std::string>("sessionId"));
    TARN_CO_TRY(bots, args.state<BotManager>("state"));
    auto removed = co_await bots->purge_goal_prompts(std::move(bot_id), std::move(conversation_id),
                                                     std::move(session_id));
    co_return to_command_result(std::move(removed));
}

awaitable<CommandResult> create_bot(Args args) {
    TARN_CO_TRY(params, args.required<CreateBotParams>("params"));
    TARN_CO_TRY(shared, sandbox_states(args));
    const SandboxServices services = shared.sandbox_services(args);
    auto created = co_await create_managed_bot(std::move(params), *shared.bots, services);
    co_return to_command_result(std::move(created));
}

awaitable<CommandResult> restore_bot(Args args) {
    TARN_CO_TRY(params, args.required<RestoreBotParams>("params"));
    TARN_CO_TRY(shared, sandbox_states(args));
    const SandboxServices services = shared.sandbox_services(args);
    auto restored = co_await restore_managed_bot(std::move(params), *shared.bots, services);
    co_return to_command_result(std::move(restored));
}

awaitable<CommandResult> update_bot_config(Args args) {
    TARN_CO_TRY(bot_id, args.required<std::string>("botId"));
    TARN_CO_TRY(params, args.required<CreateBotParams>("params"));
    TARN_CO_TRY(shared, sandbox_states(args));
    const SandboxServices services = shared.sandbox_services(args);
    auto updated =
        co_await update_managed_bot(std::move(bot_id), std::move(params), *shared.bots, services);
    co_return to_command_result(std::move(updated));
}

awaitable<CommandResult> start_bot(Args args) {
    TARN_CO_TRY(bot_id, args.required<std::string>("botId"));
    TARN_CO_TRY(shared, sandbox_states(args));
    const SandboxServices services = shared.sandbox_services(args);
    auto started = co_await start_managed_bot(std::move(bot_id), *shared.bots, services);
    co_return to_command_result(std::move(started));
}

awaitable<CommandResult> stop_bot(Args args) {
    TARN_CO_TRY(bot_id, args.required<std::string>("botId"));
    TARN_CO_TRY(shared, container_states(args));
    const ContainerServices services = shared.container_services(args);
    auto stopped = co_await stop_managed_bot(std::move(bot_id), *shared.bots, services);
    co_return to_command_result(std::move(stopped));
}

awaitable<CommandResult> delete_bot(Args args) {
    TARN_CO_TRY(bot_id, args.required<std::string>("botId"));
    TARN_CO_TRY(delete_container, args.optional<bool>("deleteContainer"));
    TARN_CO_TRY(shared, container_states(args));
    const ContainerServices services = shared.container_services(args);
    auto deleted = co_await delete_managed_bot(std::move(bot_id), delete_container.value_or(false),
                                               *shared.bots, services);
    co_return to_command_result(std::move(deleted));
}

struct AgentCommand {
    std::string_view name;
    awaitable<CommandResult> (*run)(Args);
};

const std::array kAgentCommands{
    AgentCommand{"get_bot", by_bot_id<&BotManager::get_bot>},
    AgentCommand{"dequeue_bot_prompt", by_bot_id<&BotManager::dequeue_prompt>},
    AgentCommand{"complete_bot_processing", complete_processing},
    AgentCommand{"bot_has_pending_user_prompt", by_bot_id<&BotManager::has_pending_user_prompt>},
    AgentCommand{"list_bots", list_bots},
    AgentCommand{"set_bot_error", set_bot_error},
    AgentCommand{"bind_bot_channel", bind_bot_channel},
    AgentCommand{"enqueue_bot_prompt", enqueue_bot_prompt},
    AgentCommand{"purge_bot_goal_prompts", purge_bot_goal_prompts},
    AgentCommand{"create_bot", create_bot},
    AgentCommand{"restore_bot", restore_bot},
    AgentCommand{"update_bot_config", update_bot_config},
    AgentCommand{"start_bot", start_bot},
    AgentCommand{"stop_bot", stop_bot},
    AgentCommand{"delete_bot", delete_bot},
};

} // namespace

void add_commands(commands::Registry& registry) {
    for (const auto& command : kAgentCommands) {
        registry.add_async(std::string(command.name), command.run);
    }
}

} // namespace tarn::bots
