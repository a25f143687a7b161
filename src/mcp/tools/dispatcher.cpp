/*
 * Routes a tool call by name to the function that answers it and passes the resulting JSON to the
 * caller's sink. A static table maps each name either to a coroutine body, awaited in place, or to
 * a plain function marked as blocking, which goes to the runtime's blocking pool. Each path
 * through the lookup, the unknown name included, gives the sink one result.
 */
#include "mcp/tools/dispatcher.hpp"

#include <functional>
#include <string_view>
#include <unordered_map>
#include <variant>

#include <fmt/format.h>

#include "mcp/tools/approval_tools.hpp"
#include "mcp/tools/bot_tools.hpp"
#include "mcp/tools/channel_tools.hpp"
#include "mcp/tools/data_tools.hpp"
#include "mcp/tools/provider_tools.hpp"
#include "mcp/tools/results.hpp"
#include "mcp/tools/sender_tools.hpp"
#include "mcp/tools/setup_tools.hpp"
#include "mcp/tools/update_bot.hpp"

namespace tarn::mcp::tools {

namespace {

namespace asio = boost::asio;

using ToolBody = std::function<asio::awaitable<Json>(const ToolContext&, const Json&)>;
using PlainBody = Json (*)(const ToolContext&, const Json&);

// A body that answers at once.
ToolBody immediate(PlainBody body) {
    // `body` lives in the closure, not in the coroutine's frame, so the closure has to outlive the
    // call. It does, because the static table owns it.
    return [body](const ToolContext& context, const Json& arguments) -> asio::awaitable<Json> {
        co_return body(context, arguments);
    };
}

// A body that blocks on the database, run on the blocking pool.
struct Blocking {
    // Must not suspend or await: it runs as one plain call inside the pool's job.
    PlainBody body;
};

using Tool = std::variant<ToolBody, Blocking>;

const std::unordered_map<std::string_view, Tool>& tool_table() {
    // Built on the first call and never changed afterwards, so concurrent lookups need no lock.
    // The keys view string literals, which last as long as the program.
    static const std::unordered_map<std::string_view, Tool> table{
        {"list_bots", list_bots},
        {"get_bot", get_bot},
        {"create_bot", create_bot},
        {"update_bot", update_bot},
        {"stop_bot", stop_bot},
        {"delete_bot", delete_bot},
        {"enqueue_prompt", enqueue_prompt},
        {"connect_discord", connect_discord},
        {"connect_telegram", connect_telegram},
        {"connect_whatsapp", connect_whatsapp},
        {"list_channels", list_channels},
        {"disconnect_channel", disconnect_channel},
        {"get_channel_status", get_channel_status},
        {"send_channel_message", send_channel_message},
        {"send_channel_typing", send_channel_typing},
        {"list_pending_approvals", immediate(list_pending_approvals)},
        {"respond_pending_approval", immediate(respond_pending_approval)},
        {"list_conversations", Blocking{list_conversations}},
        {"read_conversation_messages", Blocking{read_conversation_messages}},
        {"get_session_state", Blocking{get_session_state}},
        {"list_session_activity", Blocking{list_session_activity}},
        {"list_shortcuts", Blocking{list_shortcuts}},
        {"list_providers", list_providers},
        {"configure_provider", configure_provider},
        {"set_sender_groups", set_sender_groups},
        {"get_sender_groups", immediate(get_sender_groups)},
        {"setup_discord_channel", setup_discord_channel},
        {"setup_telegram_channel", setup_telegram_channel},
        {"setup_whatsapp_channel", setup_whatsapp_channel},
    };
    return table;
}

} // namespace

// `name` and `arguments` are taken by value and so live in this frame across suspensions.
// `context` and `sink` are references that the caller keeps alive until the await ends.
asio::awaitable<void> run_tool_call(const ToolContext& context, std::string name, Json arguments,
                                    const ResultSink& sink) {
    const auto& table = tool_table();
    const auto found = table.find(name);
    if (found == table.end()) {
        sink(err_text(fmt::format("Unknown tool: {}", name)));
        co_return;
    }
    if (const auto* blocking = std::get_if<Blocking>(&found->second)) {
        // The sink is called inside the job, while this frame stays suspended and keeps everything
        // captured by reference alive.
        co_await context.runtime.run_blocking([&] { sink(blocking->body(context, arguments)); });
        co_return;
    }
    const Json result = co_await std::get<ToolBody>(found->second)(context, arguments);
    sink(result);
}

} // namespace tarn::mcp::tools
