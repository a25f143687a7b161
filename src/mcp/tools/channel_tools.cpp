/*
 * Carries out the channel tools: each function reads its JSON arguments, rejects unusable ones,
 * awaits the channel bridge or the outbox and turns the outcome into a JSON answer. Failures come
 * back as error texts for the caller to read. Discord and Telegram share connect_bot, and WhatsApp
 * joins them in connect_request, which applies the defaults and checks the id and name. The
 * coroutines hold the context and the arguments by reference, so both must stay alive until the
 * awaited call has finished.
 */
#include "mcp/tools/channel_tools.hpp"

#include <fmt/format.h>

#include "channels/outbox/queue.hpp"
#include "channels/outbox/types.hpp"
#include "mcp/tools/arguments.hpp"
#include "mcp/tools/results.hpp"

namespace tarn::mcp::tools {

namespace asio = boost::asio;

namespace {

// The common answer of list_channels and of get_channel_status without an id, so both give the
// same record for the same channels.
asio::awaitable<Json> list_all(const ToolContext& context) {
    const auto channels = co_await context.channels->list_channels();
    co_return ok_record_json(json::write(channels));
}

// Connects and answers "{label} connected as @{bot}" or "Failed to connect {label}: {}".
asio::awaitable<Json> connect_bot(const ToolContext& context, const Json& arguments,
                                  const PlatformConnect& connect,
                                  std::optional<std::string> trigger_word) {
    // A missing token reads as an empty one, so both end here. The check cannot move into
    // connect_request, which has to accept a request without a token for WhatsApp.
    std::string token = get_str(arguments, "token");
    if (token.empty()) {
        co_return err_text("token is required");
    }
    auto request = connect_request(arguments, connect, std::move(token), std::move(trigger_word));
    if (!request) {
        co_return err_text(fmt::format("Failed to connect {}: {}", connect.label, request.error()));
    }
    // The request is moved into the bridge, so nothing after this may read it; the texts below use
    // only the platform's label and the bridge's answer.
    auto connected = co_await context.channels->connect_channel(std::move(*request));
    if (!connected) {
        co_return err_text(
            fmt::format("Failed to connect {}: {}", connect.label, connected.error()));
    }
    co_return ok_text(
        fmt::format("{} connected as @{}", connect.label, connected->bot_name.value_or("")));
}

} // namespace

Result<channels::bridge::ConnectRequest> connect_request(const Json& arguments,
                                                         const PlatformConnect& connect,
                                                         std::optional<std::string> token,
                                                         std::optional<std::string> trigger_word) {
    channels::bridge::ConnectRequest request;
    // With kTelegramConnect and no id among the arguments this becomes "telegram-default". Two
    // connects without an id on the same platform therefore carry the same channel id.
    request.id = defaulted_str(arguments, "id", connect.default_id);
    request.name = defaulted_str(arguments, "name", connect.default_name);
    // Checked after the defaults are filled in, so the values tested are the ones that go into the
    // request. The false flag is the strict form, without the exception for line breaks and tabs
    // that message texts get.
    if (has_control_characters(request.id, false) || has_control_characters(request.name, false)) {
        return fail("the channel id and name must not contain control characters");
    }
    request.platform = std::string(connect.platform);
    request.token = std::move(token);
    request.trigger_word = std::move(trigger_word);
    // Set for every platform, not only for WhatsApp.
    request.allow_pairing = true;
    return request;
}

asio::awaitable<Json> connect_discord(const ToolContext& context, const Json& arguments) {
    // Always a text: a missing trigger word is the empty one.
    std::optional<std::string> trigger_word = get_str(arguments, "trigger_word");
    co_return co_await connect_bot(context, arguments, kDiscordConnect, std::move(trigger_word));
}

asio::awaitable<Json> connect_telegram(const ToolContext& context, const Json& arguments) {
    // Holds no value at all, whereas Discord passes an empty text for a missing word, so the
    // request keeps the two cases apart.
    std::optional<std::string> no_trigger_word;
    co_return co_await connect_bot(context, arguments, kTelegramConnect,
                                   std::move(no_trigger_word));
}

asio::awaitable<Json> connect_whatsapp(const ToolContext& context, const Json& arguments) {
    // No token is passed because the account is linked later by scanning a code.
    auto request = connect_request(arguments, kWhatsAppConnect, std::nullopt, std::nullopt);
    if (!request) {
        co_return err_text(fmt::format("Failed to start WhatsApp: {}", request.error()));
    }
    auto started = co_await context.channels->connect_channel(std::move(*request));
    if (!started) {
        co_return err_text(fmt::format("Failed to start WhatsApp: {}", started.error()));
    }
    // Success means only that pairing has begun. The channel still waits for the scan when this
    // answer is returned.
    co_return ok_text("WhatsApp pairing started. A QR code event will be emitted \u2014 scan it "
                      "with your phone.");
}

asio::awaitable<Json> list_channels(const ToolContext& context, const Json&) {
    co_return co_await list_all(context);
}

asio::awaitable<Json> disconnect_channel(const ToolContext& context, const Json& arguments) {
    // The catalog offers id, but channel_id, the name the send tools use for the same value, is
    // accepted too.
    std::string id = get_first_str(arguments, {"id", "channel_id"});
    if (id.empty()) {
        co_return err_text("id is required");
    }
    // The bridge takes its own copy by move, which leaves id intact for the closing message.
    std::string target = id;
    auto disconnected = co_await context.channels->disconnect_channel(std::move(target));
    if (!disconnected) {
        co_return err_text(fmt::format("Failed to disconnect: {}", disconnected.error()));
    }
    co_return ok_text(fmt::format("Channel {} disconnected", id));
}

asio::awaitable<Json> get_channel_status(const ToolContext& context, const Json& arguments) {
    std::string id = get_first_str(arguments, {"id", "channel_id"});
    if (id.empty()) {
        co_return co_await list_all(context);
    }
    std::string target = id;
    const auto status = co_await context.channels->get_channel_status(std::move(target));
    // An empty result is answered as an unknown channel; there is no error text from the bridge to
    // pass on here.
    if (!status) {
        co_return err_text(fmt::format("Failed to get status: No channel with id: {}", id));
    }
    co_return ok_record_json(json::write(*status));
}

asio::awaitable<Json> send_channel_message(const ToolContext& context, const Json& arguments) {
    channels::outbox::OutboundMessageRequest request;
    request.channel_id = get_str(arguments, "channel_id");
    request.chat_id = get_str(arguments, "chat_id");
    std::string text = get_str(arguments, "text");
    // All three are tested together before the finer checks, so a caller who left something out
    // learns the full set of required arguments at once.
    if (request.channel_id.empty() || request.chat_id.empty() || text.empty()) {
        co_return err_text("channel_id, chat_id, and text are required");
    }
    if (has_control_characters(request.channel_id, false) ||
        has_control_characters(request.chat_id, false)) {
        co_return err_text(
            "Failed to queue message: channel_id and chat_id must not contain control characters");
    }
    if (has_control_characters(text, true)) {
        co_return err_text("Failed to queue message: text must not contain control characters "
                           "other than line breaks and tabs");
    }
    // Counts bytes, not characters: 65536 bytes pass and 65537 are refused, so a text of two-byte
    // UTF-8 characters reaches the limit at 32768 of them.
    if (text.size() > kMaxChannelMessageBytes) {
        co_return err_text(fmt::format("Failed to queue message: text is longer than {} bytes",
                                       kMaxChannelMessageBytes));
    }
    request.kind = std::string(channels::outbox::kMessageKind);
    request.content = std::move(text);
    // Waits for the message to be stored, not for its delivery, so the answer below says no more
    // than that it is queued. The sync_runtime pointer can be dereferenced because tool_context
    // refuses to build a context without it.
    auto queued = co_await channels::outbox::enqueue_outbound_message(
        context.paths, *context.sync_runtime, std::move(request));
    if (!queued) {
        co_return err_text(fmt::format("Failed to queue message: {}", queued.error()));
    }
    co_return ok_text("Message queued");
}

asio::awaitable<Json> send_channel_typing(const ToolContext& context, const Json& arguments) {
    std::string channel_id = get_str(arguments, "channel_id");
    std::string chat_id = get_str(arguments, "chat_id");
    if (channel_id.empty() || chat_id.empty()) {
        co_return err_text("channel_id and chat_id are required");
    }
    // Goes straight to the bridge instead of through the outbox, so a failure to send is reported
    // in this answer.
    auto typed = co_await context.channels->send_typing_to_channel(std::move(channel_id),
                                                                   std::move(chat_id));
    if (!typed) {
        co_return err_text(fmt::format("Failed to send typing indicator: {}", typed.error()));
    }
    co_return ok_text("Typing indicator sent");
}

} // namespace tarn::mcp::tools
