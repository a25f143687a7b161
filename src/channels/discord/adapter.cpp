#include "channels/discord/adapter.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "channels/discord/approval_message.hpp"
#include "channels/discord/gateway_task.hpp"
#include "channels/discord/handler.hpp"
#include "channels/discord/routing.hpp"
#include "platform/discord/wire.hpp"

namespace tarn::channels::discord {

namespace asio = boost::asio;
namespace wire = platform::discord;

namespace {

// Discord's error codes for a channel or user the bot may not post to.
constexpr std::array<std::int64_t, 4> kChatRefusalCodes = {
    10003, // Unknown Channel
    50001, // Missing Access
    50007, // Cannot send messages to this user
    50013, // Missing Permissions
};

// The failed post as the outbox reads it: a refusal of the channel or its user (403, 404 or one
// of the codes above) fails that chat alone; any other (a refused token above all) the bot.
std::unexpected<SendFailure> post_failure(std::string_view what, wire::RestFailure failure) {
    SendFailure sent{fmt::format("{}: {}", what, failure.message)};
    sent.chat_refused =
        failure.http_status == 403 || failure.http_status == 404 ||
        std::ranges::find(kChatRefusalCodes, failure.code) != kChatRefusalCodes.end();
    return std::unexpected(std::move(sent));
}

} // namespace

DiscordAdapter::DiscordAdapter(platform::runtime::Runtime& runtime, std::string api_base,
                               platform::discord::GatewayOptions options)
    : runtime_(runtime), api_base_(std::move(api_base)), options_(options),
      gateway_shards_(runtime.executor()), rest_client_(runtime.executor()),
      shutdown_notify_(std::make_shared<platform::runtime::WakeOneNotifier>()) {}

asio::awaitable<Status> DiscordAdapter::start(std::string token, std::string channel_id,
                                              InboundSender inbound) {
    auto rest = std::make_shared<const platform::discord::RestClient>(api_base_, token);
    auto handler =
        std::make_shared<Handler>(runtime_, std::move(channel_id), std::string(), inbound, rest);
    auto client = std::make_shared<platform::discord::GatewayClient>(
        runtime_, rest, std::move(token), wire::kBotIntents, std::move(handler), options_);
    const platform::discord::RestClient& api = *rest;
    auto user = co_await api.current_user();
    if (!user) {
        co_return fail("Failed to get bot info: " + user.error());
    }
    {
        const std::lock_guard lock(bot_name_mutex_);
        bot_name_ = user->username;
    }
    {
        auto slot = co_await gateway_shards_.lock();
        *slot = client;
    }
    {
        auto slot = co_await rest_client_.lock();
        *slot = rest;
    }
    runtime_.spawn(run_gateway_task(runtime_, std::move(client), shutdown_notify_));
    co_return Status{};
}

asio::awaitable<void> DiscordAdapter::stop() {
    {
        auto slot = co_await gateway_shards_.lock();
        if (auto client = std::move(*slot)) {
            co_await client->shutdown();
        }
    }
    shutdown_notify_->notify_one();
    {
        const std::lock_guard lock(bot_name_mutex_);
        bot_name_.reset();
    }
    auto slot = co_await rest_client_.lock();
    slot->reset();
}

ChannelStatus DiscordAdapter::status() const {
    ChannelStatus status;
    status.platform = std::string(kDiscordPlatform);
    const std::lock_guard lock(bot_name_mutex_);
    if (bot_name_) {
        status.connected = true;
        status.bot_name = bot_name_;
    }
    return status;
}

asio::awaitable<Result<DiscordAdapter::SendTarget>>
DiscordAdapter::send_target(std::string_view chat_id) {
    RestHandle rest;
    {
        auto slot = co_await rest_client_.lock();
        rest = *slot;
    }
    if (!rest) {
        co_return fail("Discord not connected");
    }
    auto channel = read_channel_id(chat_id);
    if (!channel) {
        co_return fail("Invalid channel ID");
    }
    co_return SendTarget{std::move(rest), *channel};
}

asio::awaitable<SendOutcome> DiscordAdapter::send_message(std::string chat_id, std::string text,
                                                          PartProgress& progress) {
    auto target = co_await send_target(chat_id);
    if (!target) {
        co_return send_refused(std::move(target.error()));
    }
    const platform::discord::RestClient& api = target->api();
    const auto parts = split_message(text, kMaxMessageBytes);
    while (progress.delivered < parts.size()) {
        const Json body = wire::message_body(parts[progress.delivered], {});
        auto created = co_await api.create_message(target->channel, body);
        if (!created) {
            co_return post_failure("Failed to send Discord message", std::move(created.error()));
        }
        progress.advance(parts.size());
    }
    co_return SendOutcome{};
}

asio::awaitable<SendOutcome> DiscordAdapter::send_approval_request(std::string chat_id,
                                                                   ChannelApprovalRequest request) {
    auto target = co_await send_target(chat_id);
    if (!target) {
        co_return send_refused(std::move(target.error()));
    }
    const platform::discord::RestClient& api = target->api();
    const Json body = wire::message_body(approval_text(request), approval_buttons(request));
    auto created = co_await api.create_message(target->channel, body);
    if (!created) {
        co_return post_failure("Failed to send Discord approval request",
                               std::move(created.error()));
    }
    co_return SendOutcome{};
}

asio::awaitable<Status> DiscordAdapter::send_typing(std::string chat_id) {
    auto target = co_await send_target(chat_id);
    if (!target) {
        co_return fail(std::move(target.error()));
    }
    const platform::discord::RestClient& api = target->api();
    auto typed = co_await api.trigger_typing(target->channel);
    (void)typed;
    co_return Status{};
}

} // namespace tarn::channels::discord
