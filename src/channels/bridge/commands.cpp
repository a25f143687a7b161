/*
 * Exposes the channel bridge as named async commands. Each handler reads its arguments, fetches
 * the shared ChannelBridge from the command state, awaits one bridge method and turns the outcome
 * into a command result. A table pairs names with handlers, and registration walks that table, so
 * a new command needs a handler and a row.
 */
#include "channels/bridge/commands.hpp"

#include <array>
#include <string_view>

#include "channels/bridge/bridge.hpp"
#include "commands/command_names.hpp"

namespace tarn::channels::bridge {

namespace {

using boost::asio::awaitable;
using namespace commands::names;

awaitable<CommandResult> connect_channel(Args args) {
    ConnectRequest request;
    // The argument keys are camel case where they have several words, such as triggerWord, and are
    // part of the contract with the caller; renaming a local variable must not change them.
    TARN_CO_TRY(id, args.required<std::string>("id"));
    TARN_CO_TRY(name, args.required<std::string>("name"));
    TARN_CO_TRY(platform, args.required<std::string>("platform"));
    TARN_CO_TRY(token, args.optional<std::string>("token"));
    TARN_CO_TRY(trigger_word, args.optional<std::string>("triggerWord"));
    TARN_CO_TRY(allow_pairing, args.optional<bool>("allowPairing"));
    TARN_CO_TRY(bridge, args.state<ChannelBridge>("state"));
    request.id = std::move(id);
    request.name = std::move(name);
    request.platform = std::move(platform);
    request.token = std::move(token);
    request.trigger_word = std::move(trigger_word);
    // A caller that leaves allowPairing out gets true, the same default as in ConnectRequest.
    request.allow_pairing = allow_pairing.value_or(true);
    auto connected = co_await bridge->connect_channel(std::move(request));
    co_return to_command_result(std::move(connected));
}

awaitable<CommandResult> disconnect_channel(Args args) {
    TARN_CO_TRY(id, args.required<std::string>("id"));
    TARN_CO_TRY(bridge, args.state<ChannelBridge>("state"));
    auto disconnected = co_await bridge->disconnect_channel(std::move(id));
    co_return to_command_result(std::move(disconnected));
}

awaitable<CommandResult> logout_whatsapp_channel(Args args) {
    TARN_CO_TRY(id, args.required<std::string>("id"));
    TARN_CO_TRY(forget, args.optional<bool>("forget"));
    TARN_CO_TRY(bridge, args.state<ChannelBridge>("state"));
    // Without the argument the stored session row is kept; deleting it takes an explicit true.
    auto logged_out = co_await bridge->logout_whatsapp_channel(std::move(id), forget.value_or(false));
    co_return to_command_result(std::move(logged_out));
}

awaitable<CommandResult> list_channels(Args args) {
    TARN_CO_TRY(bridge, args.state<ChannelBridge>("state"));
    auto channels = co_await bridge->list_channels();
    // Listing has no error of its own, so the statuses are written directly instead of going
    // through to_command_result.
    co_return json::write(channels);
}

awaitable<CommandResult> send_channel_typing(Args args) {
    TARN_CO_TRY(channel_id, args.required<std::string>("channelId"));
    TARN_CO_TRY(chat_id, args.required<std::string>("chatId"));
    TARN_CO_TRY(bridge, args.state<ChannelBridge>("state"));
    auto typed = co_await bridge->send_typing_to_channel(std::move(channel_id), std::move(chat_id));
    co_return to_command_result(std::move(typed));
}

// A plain function pointer is enough because the handlers hold no state; what they need arrives in
// Args.
struct ChannelCommand {
    std::string_view name;
    awaitable<CommandResult> (*run)(Args);
};

// The array size is deduced from the rows, so adding one needs no other change here.
const std::array kChannelCommands{
    ChannelCommand{"connect_channel", connect_channel},
    ChannelCommand{"disconnect_channel", disconnect_channel},
    ChannelCommand{"logout_whatsapp_channel", logout_whatsapp_channel},
    ChannelCommand{"list_channels", list_channels},
    ChannelCommand{"send_channel_typing", send_channel_typing},
};

} // namespace

void add_commands(commands::Registry& registry) {
    // The registry is given an owned string made from each name.
    for (const auto& command : kChannelCommands) {
        registry.add_async(std::string(command.name), command.run);
    }
}

} // namespace tarn::channels::bridge
