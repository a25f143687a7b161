/*
 * Puts the interface's two outgoing commands, a chat message and an approval question, into the
 * outbox. Each handler reads its arguments, fills a request and awaits the enqueueing, so success
 * means that the row is queued, not that it is delivered. The table at the end ties the command
 * names to their handlers for the registry.
 */
#include "channels/outbox/commands.hpp"

#include <array>
#include <string_view>

#include "channels/outbox/queue.hpp"
#include "commands/command_names.hpp"

namespace tarn::channels::outbox {

namespace {

using boost::asio::awaitable;
using database::write_gate::SyncRuntimeState;
using namespace commands::names;

// A queued row answers null; its id stays in the backend.
CommandResult queued(Result<std::string> row) {
    // A failed enqueue becomes the command's own error.
    TARN_CHECK(row);
    return Json(nullptr);
}

// An argument that cannot be read ends the command with its error before anything is queued.
awaitable<CommandResult> send_channel_message(Args args) {
    OutboundMessageRequest request;
    TARN_CO_TRY(channel_id, args.required<std::string>("channelId"));
    TARN_CO_TRY(chat_id, args.required<std::string>("chatId"));
    TARN_CO_TRY(text, args.required<std::string>("text"));
    TARN_CO_TRY(sync, args.state<SyncRuntimeState>("syncRuntime"));
    request.channel_id = std::move(channel_id);
    request.chat_id = std::move(chat_id);
    // Delivery chooses by this kind: the row is posted as text from its content, without a
    // payload.
    request.kind = std::string(kMessageKind);
    request.content = std::move(text);
    auto row = co_await enqueue_outbound_message(args.app().paths(), *sync, std::move(request));
    co_return queued(std::move(row));
}

// Channel and chat travel beside the request, not inside it. Detail, platform and trigger word may
// be left out.
awaitable<CommandResult> send_channel_approval_request(Args args) {
    ChannelApprovalRequest request;
    TARN_CO_TRY(channel_id, args.required<std::string>("channelId"));
    TARN_CO_TRY(chat_id, args.required<std::string>("chatId"));
    TARN_CO_TRY(title, args.required<std::string>("title"));
    TARN_CO_TRY(description, args.required<std::string>("description"));
    TARN_CO_TRY(detail, args.optional<std::string>("detail"));
    TARN_CO_TRY(requester_id, args.required<std::string>("requesterId"));
    TARN_CO_TRY(code, args.required<std::string>("code"));
    TARN_CO_TRY(allow_bare_command, args.required<bool>("allowBareCommand"));
    TARN_CO_TRY(platform, args.optional<std::string>("platform"));
    TARN_CO_TRY(trigger_word, args.optional<std::string>("triggerWord"));
    TARN_CO_TRY(sync, args.state<SyncRuntimeState>("syncRuntime"));
    request.title = std::move(title);
    request.description = std::move(description);
    request.detail = std::move(detail);
    request.requester_id = std::move(requester_id);
    request.code = std::move(code);
    request.allow_bare_command = allow_bare_command;
    request.platform = std::move(platform);
    request.trigger_word = std::move(trigger_word);
    // The interface's questions name no agent.
    std::optional<std::string> no_bot;
    auto row = co_await enqueue_approval_request(args.app().paths(), *sync, std::move(channel_id),
                                                 std::move(chat_id), std::move(no_bot),
                                                 std::move(request));
    co_return queued(std::move(row));
}

// A plain function pointer is enough, since the handlers keep no state. They take Args by value,
// so the coroutine owns its arguments across suspensions.
struct OutboxCommand {
    std::string_view name;
    awaitable<CommandResult> (*run)(Args);
};

// A new command needs an entry here; add_commands registers whatever the table holds.
const std::array kOutboxCommands{
    OutboxCommand{"send_channel_message", send_channel_message},
    OutboxCommand{"send_channel_approval_request", send_channel_approval_request},
};

} // namespace

void add_commands(commands::Registry& registry) {
    for (const auto& command : kOutboxCommands) {
        registry.add_async(std::string(command.name), command.run);
    }
}

} // namespace tarn::channels::outbox
