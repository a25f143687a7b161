#include "mcp/tools/bot_tools.hpp"

#include <fmt/format.h>

#include "mcp/tools/arguments.hpp"
#include "mcp/tools/bot_params.hpp"
#include "mcp/tools/bot_summary.hpp"
#include "mcp/tools/results.hpp"
#include "platform/text/utf8.hpp"
#include "policies/senders/sender_groups.hpp"

namespace tarn::mcp::tools {

namespace asio = boost::asio;

namespace {

using platform::text::trim_unicode_whitespace;

constexpr std::string_view kMcpChat = "mcp";

} // namespace

asio::awaitable<std::optional<std::string>> resolve_connected_channel_id(const ToolContext& context,
                                                                         std::string platform,
                                                                         std::string requested) {
    const std::string_view trimmed = trim_unicode_whitespace(requested);
    if (!trimmed.empty()) {
        co_return std::string(trimmed);
    }
    const auto channels = co_await context.channels->list_channels();
    for (const auto& channel : channels) {
        if (channel.platform == platform) {
            co_return channel.id;
        }
    }
    co_return std::nullopt;
}

asio::awaitable<Json> list_bots(const ToolContext& context, const Json&) {
    const auto agents = co_await context.bots->list_bots();
    Json summaries = Json::array();
    for (const auto& agent : agents) {
        summaries.push_back(bot_summary(agent));
    }
    co_return ok_json(std::move(summaries));
}

asio::awaitable<Json> get_bot(const ToolContext& context, const Json& arguments) {
    std::string bot_id = get_str(arguments, "bot_id");
    if (bot_id.empty()) {
        co_return err_text("bot_id is required");
    }
    const auto found = co_await context.bots->get_bot(bot_id);
    if (!found) {
        co_return err_text(fmt::format("Agent {} not found", bot_id));
    }
    co_return ok_record_json(json::write(*found));
}

asio::awaitable<Json> create_bot(const ToolContext& context, const Json& arguments) {
    const bool local_only = get_bool(arguments, "local_only").value_or(false);
    std::string platform = get_str(arguments, "channel_platform");
    std::string chat_id = get_str(arguments, "channel_chat_id");
    std::string requested_channel = get_str(arguments, "channel_id");

    std::optional<bots::ChannelBinding> binding;
    if (!local_only && !platform.empty() && !chat_id.empty()) {
        auto channel_id =
            co_await resolve_connected_channel_id(context, platform, std::move(requested_channel));
        if (!channel_id) {
            co_return err_text("Connect the channel before creating an agent");
        }
        auto groups = get_string_array(arguments, "sender_group_ids");
        if (groups.empty()) {
            groups.emplace_back(policies::senders::kAnyoneGroupId);
        }
        binding = bots::ChannelBinding{std::move(*channel_id), platform, chat_id,
                                       optional_str(arguments, "trigger_word"), std::move(groups)};
    }

    bots::CreateBotParams params;
    params.provider_id = get_optional_trimmed_string(arguments, "provider_id");
    params.model = get_optional_trimmed_string(arguments, "model");
    if (binding && (!params.provider_id || !params.model)) {
        co_return err_text(
            "provider_id and model are required when creating an agent connected to a channel");
    }
    params.workspace_path = optional_str(arguments, "workspace_path");
    params.directory_access =
        get_directory_access(arguments).value_or(std::vector<bots::DirectoryAccessEntry>{});
    params.runtime_id = optional_str(arguments, "runtime_id");
    read_agent_options(arguments, params);
    params.channel_binding = binding;

    const auto services = context.sandbox_services();
    auto created = co_await bots::create_managed_bot(std::move(params), *context.bots, services);
    if (!created) {
        co_return err_text(fmt::format("Failed to create agent: {}", created.error()));
    }
    if (binding) {
        // A binding the manager refuses leaves the agent unbound; the creation still counts.
        std::string id = created->id;
        (void)co_await context.bots->bind_channel(std::move(id), std::move(*binding));
    }
    co_return ok_text(fmt::format("Agent created: {}\nWorkspace: {}\nStatus: {}", created->id,
                                  created->workspace_path.value_or("none"),
                                  bots::status_display(created->status)));
}

asio::awaitable<Json> stop_bot(const ToolContext& context, const Json& arguments) {
    std::string bot_id = get_str(arguments, "bot_id");
    if (bot_id.empty()) {
        co_return err_text("bot_id is required");
    }
    const auto services = context.container_services();
    auto stopped = co_await bots::stop_managed_bot(bot_id, *context.bots, services);
    if (!stopped) {
        co_return err_text(fmt::format("Failed to stop agent: {}", stopped.error()));
    }
    co_return ok_text(fmt::format("Agent {} stopped", bot_id));
}

asio::awaitable<Json> delete_bot(const ToolContext& context, const Json& arguments) {
    std::string bot_id = get_str(arguments, "bot_id");
    if (bot_id.empty()) {
        co_return err_text("bot_id is required");
    }
    const bool delete_container = get_bool(arguments, "delete_container").value_or(false);
    const auto services = context.container_services();
    auto deleted =
        co_await bots::delete_managed_bot(bot_id, delete_container, *context.bots, services);
    if (!deleted) {
        co_return err_text(fmt::format("Failed to delete agent: {}", deleted.error()));
    }
    co_return ok_text(fmt::format("Agent {} deleted", bot_id));
}

asio::awaitable<Json> enqueue_prompt(const ToolContext& context, const Json& arguments) {
    std::string bot_id = get_str(arguments, "bot_id");
    std::string prompt = get_str(arguments, "prompt");
    if (bot_id.empty() || prompt.empty()) {
        co_return err_text("bot_id and prompt are required");
    }
    const auto found = co_await context.bots->get_bot(bot_id);
    if (!found) {
        co_return err_text(fmt::format("Agent {} not found", bot_id));
    }
    Json payload = Json::object();
    payload["bot_id"] = bot_id;
    payload["chat_id"] = kMcpChat;
    payload["prompt"] = prompt;
    payload["sender"] = kMcpChat;
    payload["sender_name"] = "MCP Client";
    context.emit(channels::bridge::kBotPromptEvent, payload);
    co_return ok_text("Prompt dispatched");
}

} // namespace tarn::mcp::tools
