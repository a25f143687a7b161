/*
 * Connects a platform's channel and then creates an agent bound to one chat on it, answering with
 * a numbered report or an error text. One shared coroutine does the work for the three public
 * entry points, and a constant per platform supplies the argument names, messages and connect
 * description that differ. Arguments are checked before anything is connected. If creating the
 * agent fails, the channel is disconnected again unless it already had a status before the set-up
 * began.
 */
#include "mcp/tools/setup_tools.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "mcp/tools/arguments.hpp"
#include "mcp/tools/bound_bot.hpp"
#include "mcp/tools/channel_tools.hpp"
#include "mcp/tools/results.hpp"

namespace tarn::mcp::tools {

namespace asio = boost::asio;

namespace {

// What one platform's set-up reads and says.
struct SetupPlatform {
    // A reference, so the connect description has to outlive the SetupPlatform that points at it.
    const PlatformConnect& connect;
    std::string_view chat_argument;
    // Without a token argument the platform pairs instead.
    std::string_view token_argument;
    // When false, connect_request gets no trigger word at all; when true, a missing one is passed
    // as an empty string.
    bool takes_trigger_word = false;
    std::string_view missing_arguments;
    // "{}" takes the error of step 1. This text and the two below go through fmt::runtime, so
    // their placeholders are not checked at compile time; one placeholder too many throws when the
    // message is built.
    std::string_view step_one_failure;
    // "{}" is the bot name for the platforms with a token.
    std::string_view step_one_line;
    std::string_view chat_prefix;
    // "{}" the chat (see `closing_names_bound_chat`), then the workspace.
    std::string_view closing;
    // True prints the prefixed id in the closing, false the id as the caller typed it: for 42,
    // WhatsApp says "wa:42" where Telegram says "42".
    bool closing_names_bound_chat = false;
};

const SetupPlatform kDiscordSetup{
    .connect = kDiscordConnect,
    .chat_argument = "channel_id",
    .token_argument = "bot_token",
    .takes_trigger_word = true,
    .missing_arguments = "bot_token, channel_id, and workspace_path are required",
    .step_one_failure = "Failed at step 1 (connect Discord): {}",
    .step_one_line = "1. Discord connected as @{}",
    .chat_prefix = "discord:",
    .closing = "Setup complete! The agent will respond to messages in Discord channel {} for "
               "workspace {}.",
};

const SetupPlatform kTelegramSetup{
    .connect = kTelegramConnect,
    .chat_argument = "chat_id",
    .token_argument = "bot_token",
    .missing_arguments = "bot_token, chat_id, and workspace_path are required",
    .step_one_failure = "Failed at step 1 (connect Telegram): {}",
    .step_one_line = "1. Telegram connected as @{}",
    .chat_prefix = "tg:",
    .closing = "Setup complete! The agent will respond to messages in Telegram chat {} for "
               "workspace {}.",
};

// The empty token argument makes run_setup skip the token and print step_one_line as it stands,
// without formatting.
const SetupPlatform kWhatsAppSetup{
    .connect = kWhatsAppConnect,
    .chat_argument = "chat_jid",
    .token_argument = {},
    .missing_arguments = "chat_jid and workspace_path are required",
    .step_one_failure = "Failed at step 1 (start WhatsApp): {}",
    .step_one_line = "1. WhatsApp pairing started - scan the QR code in the Vesk Tarn app",
    .chat_prefix = "wa:",
    .closing = "Setup partially complete. Scan the QR code in Vesk Tarn to finish WhatsApp "
               "pairing. Once connected, the agent will respond to messages from {} for "
               "workspace {}.",
    .closing_names_bound_chat = true,
};

// Both the context and the arguments are held by reference across suspensions, so the caller must
// keep them alive until the coroutine has finished.
asio::awaitable<Json> run_setup(const ToolContext& context, const Json& arguments,
                                const SetupPlatform& setup) {
    const bool takes_token = !setup.token_argument.empty();
    std::string chat = get_str(arguments, setup.chat_argument);
    // No value means the platform has no token, an empty string means the caller left it out; only
    // the second is an error below.
    std::optional<std::string> token;
    if (takes_token) {
        token = get_str(arguments, setup.token_argument);
    }
    std::string workspace_path = get_str(arguments, "workspace_path");
    if (chat.empty() || workspace_path.empty() || (token && token->empty())) {
        co_return err_text(setup.missing_arguments);
    }
    auto sender_ids = get_string_array(arguments, "sender_ids");
    // Checked before step 1, so a refused id leaves no channel connected.
    const bool control_characters = has_control_characters(chat, false) ||
                                    std::ranges::any_of(sender_ids, [](const std::string& id) {
                                        return has_control_characters(id, false);
                                    });
    if (control_characters) {
        co_return err_text(fmt::format("{} and sender_ids must not contain control characters",
                                       setup.chat_argument));
    }
    std::string runtime_id = defaulted_str(arguments, "runtime_id", "host");
    std::optional<std::string> trigger_word;
    if (setup.takes_trigger_word) {
        trigger_word = optional_str(arguments, "trigger_word").value_or("");
    }

    // Step 1: the channel.
    auto request =
        connect_request(arguments, setup.connect, std::move(token), std::move(trigger_word));
    if (!request) {
        co_return err_text(fmt::format(fmt::runtime(setup.step_one_failure), request.error()));
    }
    // Copied out now because the request is moved into connect_channel below, and the undo after
    // step 2 still needs the id.
    std::string channel_id = request->id;
    std::string earlier_id = channel_id;
    // Has to be read before connecting: afterwards the channel would be found either way, and the
    // undo could not tell a new channel from one that was there before.
    const auto earlier = co_await context.channels->get_channel_status(std::move(earlier_id));
    auto connected = co_await context.channels->connect_channel(std::move(*request));
    if (!connected) {
        co_return err_text(fmt::format(fmt::runtime(setup.step_one_failure), connected.error()));
    }
    std::vector<std::string> lines;
    lines.push_back(takes_token ? fmt::format(fmt::runtime(setup.step_one_line),
                                              connected->bot_name.value_or(""))
                                : std::string(setup.step_one_line));

    // Step 2: the agent, bound to the chat.
    std::string bound_chat_id = prefixed_chat_id(chat, setup.chat_prefix);
    // Carries the chat both with its prefix and as typed. The strings that the report lines use
    // later are copied; sender_ids is moved because this is its last use.
    BoundBotRequest bound{std::string(setup.connect.platform),
                          channel_id,
                          bound_chat_id,
                          chat,
                          workspace_path,
                          runtime_id,
                          std::move(sender_ids)};
    auto created = co_await create_bound_bot(context, arguments, std::move(bound));
    if (!created) {
        // A channel that step 1 added goes again; one it connected anew stays.
        if (!earlier) {
            (void)co_await context.channels->disconnect_channel(std::move(channel_id));
        }
        co_return err_text(fmt::format("Failed at step 2 (create agent): {}", created.error()));
    }
    // Shows the runtime id that creation returned, not the one that was asked for.
    lines.push_back(fmt::format("2. Agent created ({}), bound to {}, runtime: {}", created->bot_id,
                                bound_chat_id, created->runtime_id));
    lines.push_back(std::move(created->access_line));
    // The leading newline adds to the one that join puts between lines, so a blank line sets the
    // closing apart. The inner format fills in the chat first and the workspace second, the order
    // each closing text relies on.
    lines.push_back(
        fmt::format("\n{}", fmt::format(fmt::runtime(setup.closing),
                                        setup.closing_names_bound_chat ? bound_chat_id : chat,
                                        workspace_path)));
    co_return ok_text(fmt::format("{}", fmt::join(lines, "\n")));
}

} // namespace

// With the prefix "tg:", "42" becomes "tg:42" and "tg:42" stays as it is, so applying it twice
// does no harm. "TG:42" does not match and becomes "tg:TG:42".
std::string prefixed_chat_id(std::string_view id, std::string_view prefix) {
    if (id.starts_with(prefix)) {
        return std::string(id);
    }
    return fmt::format("{}{}", prefix, id);
}

asio::awaitable<Json> setup_discord_channel(const ToolContext& context, const Json& arguments) {
    co_return co_await run_setup(context, arguments, kDiscordSetup);
}

asio::awaitable<Json> setup_telegram_channel(const ToolContext& context, const Json& arguments) {
    co_return co_await run_setup(context, arguments, kTelegramSetup);
}

asio::awaitable<Json> setup_whatsapp_channel(const ToolContext& context, const Json& arguments) {
    co_return co_await run_setup(context, arguments, kWhatsAppSetup);
}

} // namespace tarn::mcp::tools
