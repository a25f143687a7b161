#include "mcp/tools/bound_bot.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "bots/managed.hpp"
#include "mcp/tools/bot_params.hpp"
#include "mcp/tools/sender_tools.hpp"
#include "platform/random/uuid.hpp"
#include "policies/senders/sender_groups.hpp"

namespace tarn::mcp::tools {

namespace asio = boost::asio;

namespace {

using policies::senders::SenderGroupPolicy;

struct SenderPolicyStep {
    std::vector<std::string> group_ids;
    // The group made for the named senders; none when the agent admits anyone.
    std::optional<std::string> created_group;
    std::string access_line;
};

SenderPolicyStep prepare_setup_sender_policy(const ToolContext& context,
                                             const BoundBotRequest& request) {
    const auto identities =
        scope_sender_identities(request.platform, request.channel_id, request.sender_ids);
    if (identities.empty()) {
        return {{std::string(policies::senders::kAnyoneGroupId)},
                std::nullopt,
                "3. Access group: Anyone"};
    }
    auto groups = context.sender_policy->list_groups();
    SenderGroupPolicy group;
    group.id = fmt::format("{}-{}-{}", normalize_group_id_fragment(request.platform),
                           normalize_group_id_fragment(request.raw_chat_id),
                           platform::random::new_uuid_v4().substr(0, 8));
    group.name = fmt::format("{} {}", platform_label(request.platform), request.raw_chat_id);
    group.sender_identities = identities;
    std::string line = fmt::format("3. Created sender group \"{}\" with {} sender identity(s)",
                                   *group.name, identities.size());
    std::string id = group.id;
    groups.push_back(std::move(group));
    sync_sender_groups(context, groups);
    return {{id}, id, std::move(line)};
}

// Takes the group out again; the others stay as they are now.
void remove_sender_group(const ToolContext& context, const std::string& id) {
    auto groups = context.sender_policy->list_groups();
    std::erase_if(groups, [&](const SenderGroupPolicy& group) { return group.id == id; });
    sync_sender_groups(context, groups);
}

} // namespace

std::string normalize_group_id_fragment(std::string_view text) {
    std::string fragment;
    bool in_gap = false;
    for (const char c : text) {
        if (c >= 'A' && c <= 'Z') {
            fragment.push_back(static_cast<char>(c - 'A' + 'a'));
            in_gap = false;
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            fragment.push_back(c);
            in_gap = false;
        } else if (!in_gap) {
            // A character of several bytes is one run of such bytes: one "-" as well.
            fragment.push_back('-');
            in_gap = true;
        }
    }
    const auto first = fragment.find_first_not_of('-');
    if (first == std::string::npos) {
        return "group";
    }
    return fragment.substr(first, fragment.find_last_not_of('-') - first + 1);
}

std::vector<std::string> scope_sender_identities(std::string_view platform,
                                                 std::string_view channel_id,
                                                 const std::vector<std::string>& sender_ids) {
    std::set<std::string> identities;
    for (const auto& sender : sender_ids) {
        if (auto identity =
                policies::senders::scoped_sender_identity(platform, channel_id, sender)) {
            identities.insert(std::move(*identity));
        }
    }
    return {identities.begin(), identities.end()};
}

std::string_view platform_label(std::string_view platform) {
    if (platform == "discord") {
        return "Discord";
    }
    if (platform == "telegram") {
        return "Telegram";
    }
    if (platform == "whatsapp") {
        return "WhatsApp";
    }
    if (platform == "vesk_mobile") {
        return "Vesk Tarn Go";
    }
    return "Channel";
}

asio::awaitable<Result<BoundBot>> create_bound_bot(const ToolContext& context,
                                                   const Json& arguments, BoundBotRequest request) {
    auto access = prepare_setup_sender_policy(context, request);
    bots::ChannelBinding binding{request.channel_id, request.platform, request.bound_chat_id,
                                 std::nullopt, access.group_ids};
    auto params =
        setup_create_bot_params(arguments, request.workspace_path, request.runtime_id, binding);
    const auto services = context.sandbox_services();
    auto created = co_await bots::create_managed_bot(std::move(params), *context.bots, services);
    if (!created) {
        if (access.created_group) {
            remove_sender_group(context, *access.created_group);
        }
        co_return fail(std::move(created.error()));
    }
    std::string id = created->id;
    (void)co_await context.bots->bind_channel(id, std::move(binding));
    co_return BoundBot{std::move(id), std::move(request.runtime_id), std::move(access.access_line)};
}

} // namespace tarn::mcp::tools
