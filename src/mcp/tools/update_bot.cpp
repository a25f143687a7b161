/*
 * Updates an existing agent by laying the given arguments over its stored configuration. The
 * channel binding is worked out first, because it can need a lookup of connected channels and can
 * fail; the other settings are merged next, and the result goes to the managed update as one
 * complete set of parameters. Every refusal made here comes before that call, so a bad argument
 * changes nothing.
 */
#include "mcp/tools/update_bot.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "bots/config.hpp"
#include "bots/managed.hpp"
#include "mcp/tools/arguments.hpp"
#include "mcp/tools/bot_tools.hpp"
#include "mcp/tools/results.hpp"
#include "platform/text/utf8.hpp"
#include "policies/senders/sender_groups.hpp"

namespace tarn::mcp::tools {

namespace asio = boost::asio;

namespace {

using bots::ChannelBinding;
using bots::CreateBotParams;
using platform::text::trim_unicode_whitespace;

// A blank value comes back empty, so the callers treat blank and missing alike.
std::string trimmed_str(const Json& arguments, std::string_view key) {
    return std::string(trim_unicode_whitespace(get_str(arguments, key)));
}

// An empty `given` leaves the target alone, so this can set a value but never clear one; settings
// that can be cleared are assigned directly instead. Both optionals must hold the same type for T
// to be deduced.
template <class T> void keep_unless_given(std::optional<T> given, std::optional<T>& target) {
    if (given) {
        target = std::move(given);
    }
}

// The first of `ids` that names no sender group: a binding to it would admit nobody, and the
// stored binding and the running one would part ways.
std::optional<std::string> unknown_group(const policies::senders::SenderPolicyState& policy,
                                         const std::vector<std::string>& ids) {
    // Listed once and then searched for each id. An empty `ids` gives no unknown group.
    const auto groups = policy.list_groups();
    for (const auto& id : ids) {
        const bool known = std::ranges::any_of(
            groups, [&id](const policies::senders::SenderGroupPolicy& group) {
                return group.id == id;
            });
        if (!known) {
            return id;
        }
    }
    return std::nullopt;
}

// The current configuration with every usable argument written over it.
CreateBotParams updated_settings(const Json& arguments, const bots::BotInfo& current) {
    // Starting from the stored settings is what keeps each one the caller does not mention. The
    // binding in here is replaced later by update_bot.
    CreateBotParams params = bots::params_from_info(current);
    keep_unless_given(get_optional_trimmed_string(arguments, "provider_id"), params.provider_id);
    keep_unless_given(get_optional_trimmed_string(arguments, "model"), params.model);
    keep_unless_given(optional_str(arguments, "workspace_path"), params.workspace_path);
    // Given grants replace the stored ones as a whole; they are not merged.
    if (auto grants = get_directory_access(arguments)) {
        params.directory_access = std::move(*grants);
    }
    keep_unless_given(optional_str(arguments, "working_style"), params.working_style);
    keep_unless_given(optional_str(arguments, "runtime_id"), params.runtime_id);
    keep_unless_given(optional_str(arguments, "approval_mode"), params.approval_mode);
    keep_unless_given(get_bool(arguments, "shell_access_enabled"), params.shell_access_enabled);
    keep_unless_given(optional_str(arguments, "container_network_mode"),
                      params.container_network_mode);
    keep_unless_given(get_bool(arguments, "container_network_enabled"),
                      params.container_network_enabled);
    keep_unless_given(get_bool(arguments, "web_access_enabled"), params.web_access_enabled);
    // A present key changes these four; null, blank or a value of another type clears them.
    if (find_argument(arguments, "container_image") != nullptr) {
        // Assigned without keep_unless_given, so an empty result clears the stored image.
        params.container_image = get_optional_trimmed_string(arguments, "container_image");
    }
    // Differs from its three neighbours: null resets to a default-constructed spec, while a value
    // that get_container_environment gives nothing for leaves the stored environment in place.
    if (const Json* environment = find_argument(arguments, "container_environment")) {
        if (environment->is_null()) {
            params.container_environment = bots::ContainerEnvironmentSpec{};
        } else {
            keep_unless_given(get_container_environment(arguments), params.container_environment);
        }
    }
    if (find_argument(arguments, "container_cpu_limit") != nullptr) {
        // The key is present here, so no number means the limit is removed rather than kept.
        params.container_cpu_limit = get_number(arguments, "container_cpu_limit");
    }
    if (find_argument(arguments, "container_memory_limit_mb") != nullptr) {
        params.container_memory_limit_mb = get_unsigned(arguments, "container_memory_limit_mb");
    }
    const auto data_protection = get_bool(arguments, "data_protection_enabled");
    keep_unless_given(data_protection, params.data_protection_enabled);
    // Switching protection on also covers tool outputs unless the caller says otherwise. Enabled
    // true alone sets outputs to true; enabled true with outputs false leaves outputs false;
    // enabled false alone leaves outputs as stored.
    if (auto outputs = get_bool(arguments, "data_protection_tool_outputs_enabled")) {
        params.data_protection_tool_outputs_enabled = outputs;
    } else if (data_protection == true) {
        params.data_protection_tool_outputs_enabled = true;
    }
    keep_unless_given(get_bool(arguments, "computer_use_enabled"), params.computer_use_enabled);
    keep_unless_given(get_bool(arguments, "search_lens_enabled"), params.search_lens_enabled);
    return params;
}

} // namespace

// Success with an empty optional means the agent is to have no channel, which is different from an
// error. Parts fall back one by one: for an agent bound to chat "a", giving only channel_chat_id
// "b" changes the chat and keeps the platform, channel, trigger word and groups.
asio::awaitable<Result<std::optional<ChannelBinding>>>
resolve_channel_binding_for_update(const ToolContext& context, const Json& arguments,
                                   const std::optional<ChannelBinding>& current) {
    // Absent and false both go on below. With true, the other channel arguments are not even
    // looked at, so they cannot cause an error.
    if (get_bool(arguments, "local_only") == true) {
        co_return std::optional<ChannelBinding>{};
    }
    std::string platform = trimmed_str(arguments, "channel_platform");
    std::string chat_id = trimmed_str(arguments, "channel_chat_id");
    std::string channel_id(trim_unicode_whitespace(get_first_str(arguments, {"channel_id", "id"})));

    ChannelBinding binding;
    // Remembered now because the string is moved away in the next step, while the choice of
    // channel below still depends on it.
    const bool platform_given = !platform.empty();
    if (platform_given) {
        binding.platform = std::move(platform);
    } else if (current) {
        binding.platform = current->platform;
    } else {
        co_return fail("channel_platform is required when the agent is not already bound.");
    }
    if (!chat_id.empty()) {
        binding.chat_id = std::move(chat_id);
    } else if (current) {
        binding.chat_id = current->chat_id;
    } else {
        co_return fail("channel_chat_id is required when the agent is not already bound.");
    }
    // A named platform without a channel id needs a fresh lookup, since the stored id may belong
    // to another platform. The lookup also runs when the named platform is the current one.
    if (!channel_id.empty()) {
        binding.channel_id = std::move(channel_id);
    } else if (platform_given) {
        std::string none;
        auto found = co_await resolve_connected_channel_id(context, binding.platform, none);
        if (!found) {
            co_return fail("Connect the requested channel before updating the agent");
        }
        binding.channel_id = std::move(*found);
    } else {
        // Dereferencing is valid: without a given platform and without a current binding, the
        // function has already returned above.
        binding.channel_id = current->channel_id;
    }
    // A present key replaces the stored word even when optional_str yields nothing, which is how
    // the word is cleared.
    if (find_argument(arguments, "trigger_word") != nullptr) {
        binding.trigger_word = optional_str(arguments, "trigger_word");
    } else if (current) {
        binding.trigger_word = current->trigger_word;
    }
    // An empty list asked for resets the agent to anyone; a binding whose groups were deleted
    // stays closed.
    if (find_argument(arguments, "sender_group_ids") != nullptr || !current) {
        binding.sender_group_ids = get_string_array(arguments, "sender_group_ids");
        if (binding.sender_group_ids.empty()) {
            binding.sender_group_ids.emplace_back(policies::senders::kAnyoneGroupId);
        }
        // Only groups named in this call, or the default put in for an empty list, are checked.
        if (auto unknown = unknown_group(*context.sender_policy, binding.sender_group_ids)) {
            co_return fail(fmt::format("Sender group {} does not exist", *unknown));
        }
    } else {
        // Copied unchecked, so a stored group that has since been deleted does not block a change
        // to some other setting.
        binding.sender_group_ids = current->sender_group_ids;
    }
    co_return std::optional<ChannelBinding>(std::move(binding));
}

// Holds references to the context and arguments across suspensions, so both must stay alive until
// it finishes.
asio::awaitable<Json> update_bot(const ToolContext& context, const Json& arguments) {
    std::string bot_id = get_str(arguments, "bot_id");
    if (bot_id.empty()) {
        co_return err_text("bot_id is required");
    }
    const auto current = co_await context.bots->get_bot(bot_id);
    if (!current) {
        co_return err_text(fmt::format("Agent {} not found", bot_id));
    }
    auto binding =
        co_await resolve_channel_binding_for_update(context, arguments, current->channel_binding);
    if (!binding) {
        co_return err_text(binding.error());
    }
    CreateBotParams params = updated_settings(arguments, *current);
    // Overwrites whatever binding came from the stored settings; an empty one detaches the agent
    // from its channel.
    params.channel_binding = std::move(*binding);
    // Tested on the merged settings, so a stored provider and model are enough. An agent that
    // lacks a model can still be updated while it has no channel, but binding it requires a model
    // in the same call or an earlier one.
    if (params.channel_binding && (!params.provider_id || !params.model)) {
        co_return err_text(
            "provider_id and model are required while an agent is connected to a channel");
    }
    const auto services = context.sandbox_services();
    auto updated =
        co_await bots::update_managed_bot(bot_id, std::move(params), *context.bots, services);
    if (!updated) {
        co_return err_text(fmt::format("Failed to update agent: {}", updated.error()));
    }
    co_return ok_record_json(json::write(*updated));
}

} // namespace tarn::mcp::tools
