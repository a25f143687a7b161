/*
 * Answers the tools that read saved conversations, messages, sessions and shortcuts from the
 * application database. Each public function runs a helper that returns a Result, then answer or
 * answer_text turns it into a success or an error text. Listings of conversations and shortcuts
 * are written row by row as text, while messages and session data are built as JSON because their
 * stored JSON columns must be parsed and their lists cut to length. Connections are leased through
 * the context's shared ReadConnections, and session tools first settle on a session id through
 * resolve_session_id.
 */
#include "mcp/tools/data_tools.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "mcp/tools/arguments.hpp"
#include "mcp/tools/results.hpp"
#include "mcp/tools/row_projections.hpp"
#include "models/providers/snapshots.hpp"
#include "platform/sqlite/values.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::mcp::tools {

namespace {

using models::providers::snapshots::parse_json_column;

// The maxima handed to get_limit together with the caller's limit argument. Conversations are
// limited inside the SQL, the other two by keep_last after loading.
constexpr std::size_t kMaxConversations = 200;
constexpr std::size_t kMaxMessages = 500;
constexpr std::size_t kMaxActivity = 200;

using platform::sqlite::for_each_row;

// For columns whose absence is shown as an empty text; text_or_null is for those where the reader
// should see that there is no value.
std::string text_or_empty(const RowReader& row, std::string_view column) {
    return row.text(column).value_or("");
}

Json text_or_null(const RowReader& row, std::string_view column) {
    const auto value = row.text(column);
    return value ? Json(*value) : Json(nullptr);
}

// The last `limit` elements.
Json keep_last(Json list, std::optional<std::size_t> limit) {
    // With 10 elements and a limit of 3 the loop starts at index 7 and keeps 7, 8 and 9 in their
    // order. This early return also keeps the unsigned subtraction below from wrapping when the
    // limit exceeds the size.
    if (!limit || list.size() <= *limit) {
        return list;
    }
    Json kept = Json::array();
    for (std::size_t i = list.size() - *limit; i < list.size(); ++i) {
        kept.push_back(std::move(list[i]));
    }
    return kept;
}

// For outcomes held as JSON values; answer_text serves those already written out as text.
Json answer(Result<Json> outcome) {
    return outcome ? ok_json(std::move(*outcome)) : err_text(outcome.error());
}

Result<Json> message_object(const RowReader& row) {
    // Both JSON columns are parsed before the object is built. A parse error ends the function,
    // and through the row callback the whole read, so one bad row yields an error and not a
    // shortened list.
    TARN_TRY(tool_calls, parse_json_column(row.text("tool_calls"), "tool_calls"));
    TARN_TRY(metadata, parse_json_column(row.text("metadata"), "metadata"));
    Json message = Json::object();
    message["content"] = text_or_empty(row, "content");
    message["conversation_id"] = text_or_empty(row, "conversation_id");
    message["created_at"] = text_or_empty(row, "created_at");
    message["id"] = text_or_empty(row, "id");
    message["metadata"] = std::move(metadata);
    message["role"] = text_or_empty(row, "role");
    message["sequence"] = row.integer("sequence").value_or(0);
    message["tool_calls"] = std::move(tool_calls);
    return message;
}

// Answers null for a missing archived_at, bot_id or scope_key, and an empty text for the other
// text columns.
Result<Json> session_object(const RowReader& row) {
    TARN_TRY(state, parse_json_column(row.text("state_json"), "state_json"));
    Json session = Json::object();
    session["archived_at"] = text_or_null(row, "archived_at");
    session["bot_id"] = text_or_null(row, "bot_id");
    session["created_at"] = text_or_empty(row, "created_at");
    session["id"] = text_or_empty(row, "id");
    session["kind"] = text_or_empty(row, "kind");
    session["last_used_at"] = text_or_empty(row, "last_used_at");
    session["scope_key"] = text_or_null(row, "scope_key");
    session["state"] = std::move(state);
    session["status"] = text_or_empty(row, "status");
    session["updated_at"] = text_or_empty(row, "updated_at");
    return session;
}

// The text of every row of a listing; error texts are complete.
Result<std::string> list_rows(const ToolContext& context, std::string_view sql,
                              const std::vector<Json>& values, std::string_view failure,
                              std::span<const Column> columns) {
    // The lease stays in scope for the whole loop, since the rows are read from its connection.
    // RowsText gathers them as they arrive, and its text is moved out only after every row was
    // added.
    TARN_TRY(connection, open_app_db(context));
    RowsText rows(columns);
    TARN_CHECK(for_each_row(*connection, sql, values, failure, [&](const RowReader& row) -> Status {
        rows.add(row);
        return {};
    }));
    return std::move(rows).take();
}

Json answer_text(Result<std::string> outcome) {
    return outcome ? ok_text(std::move(*outcome)) : err_text(outcome.error());
}

Result<std::string> conversations(const ToolContext& context, const Json& arguments) {
    const auto bot_id = get_optional_trimmed_string(arguments, "bot_id");
    const auto limit = get_limit(arguments, kMaxConversations);
    // The order of the values must follow the placeholders of the statement chosen below. An agent
    // "a" with limit 20 gives ["a", 20] for ?1 and ?2; without an agent the list is [20] and the
    // limit itself is ?1.
    std::vector<Json> values = bot_id ? std::vector{Json(*bot_id)} : std::vector<Json>{};
    // LIMIT -1 is no limit.
    values.emplace_back(limit ? static_cast<std::int64_t>(*limit) : std::int64_t{-1});
    return list_rows(context,
                     bot_id ? "SELECT * FROM conversations WHERE bot_id = ?1 ORDER BY updated_at "
                              "DESC LIMIT ?2"
                            : "SELECT * FROM conversations ORDER BY updated_at DESC LIMIT ?1",
                     values, "Failed to load conversations", conversation_columns());
}

Result<Json> messages(const ToolContext& context, const Json& arguments) {
    const auto conversation_id = get_optional_trimmed_string(arguments, "conversation_id");
    if (!conversation_id) {
        return fail("conversation_id is required");
    }
    TARN_TRY(connection, open_app_db(context));
    Json list = Json::array();
    // Reads the conversation from its first message on, in sequence order, without a LIMIT. The
    // cut is made afterwards by keep_last, so the newest messages remain and still run from oldest
    // to newest.
    TARN_CHECK(for_each_row(
        *connection, "SELECT * FROM messages WHERE conversation_id = ?1 ORDER BY sequence ASC",
        std::vector{Json(*conversation_id)}, "Failed to load conversation messages",
        [&](const RowReader& row) -> Status {
            TARN_TRY(message, message_object(row));
            list.push_back(std::move(message));
            return {};
        }));
    return keep_last(std::move(list), get_limit(arguments, kMaxMessages));
}

// The one row of `sql` for the session, mapped by `read`; "Session {} not found" without one.
Result<Json> session_row(const ToolContext& context, const Json& arguments, std::string_view sql,
                         std::string_view failure,
                         const std::function<Result<Json>(const RowReader&)>& read) {
    // Comes before the lease below, because resolving a conversation leases a connection of its
    // own, which that function has given up by the time it returns.
    TARN_TRY(session_id, resolve_session_id(context, arguments));
    TARN_TRY(connection, open_app_db(context));
    // Being optional, it tells a session that does not exist from one whose stored state is a JSON
    // null.
    std::optional<Json> found;
    TARN_CHECK(for_each_row(
        *connection, sql, std::vector{Json(session_id)}, failure,
        [&](const RowReader& row) -> Status {
            TARN_TRY(value, read(row));
            found = std::move(value);
            return {};
        },
        1));
    if (!found) {
        return fail(fmt::format("Session {} not found", session_id));
    }
    return std::move(*found);
}

Result<Json> session_activity(const ToolContext& context, const Json& arguments) {
    // Selects only the state column, as the activity list lives inside it.
    TARN_TRY(state, session_row(context, arguments,
                                "SELECT state_json FROM sessions WHERE id = ?1 LIMIT 1",
                                "Failed to load session activity", [](const RowReader& row) {
                                    return parse_json_column(row.text("state_json"), "state_json");
                                }));
    Json activity = Json::array();
    // A state that is not an object, or that has no activity array, gives an empty list and not an
    // error; only a missing session or unparsable state fails.
    if (state.is_object()) {
        if (const auto found = state.find("activity"); found != state.end() && found->is_array()) {
            activity = *found;
        }
    }
    return keep_last(std::move(activity), get_limit(arguments, kMaxActivity));
}

// The statement and its values for a scope and an optional agent.
std::pair<std::string_view, std::vector<Json>>
shortcut_query(const std::string& scope, const std::optional<std::string>& bot_id) {
    // A bot_id given along with this scope has no effect.
    if (scope == "global") {
        return {"SELECT * FROM shortcuts WHERE scope_type = 'global' ORDER BY lower(name) ASC", {}};
    }
    if (scope == "bot") {
        if (bot_id) {
            return {"SELECT * FROM shortcuts WHERE scope_type = 'bot' AND bot_id = ?1 ORDER BY "
                    "lower(name) ASC",
                    {Json(*bot_id)}};
        }
        return {"SELECT * FROM shortcuts WHERE scope_type = 'bot' ORDER BY lower(name) ASC", {}};
    }
    // Reached for "all", for no scope and for any unknown one. Descending scope_type puts global
    // shortcuts ahead of the agent's, since "global" sorts after "bot", and lower(name) orders
    // each group without regard to ASCII case.
    if (bot_id) {
        return {"SELECT * FROM shortcuts WHERE scope_type = 'global' OR (scope_type = 'bot' AND "
                "bot_id = ?1) ORDER BY scope_type DESC, lower(name) ASC",
                {Json(*bot_id)}};
    }
    // Without an agent the shortcuts of all agents are listed, not just the global ones.
    return {"SELECT * FROM shortcuts ORDER BY scope_type DESC, lower(name) ASC", {}};
}

} // namespace

// The callback tells ReadConnections how to open the application database. Since the readers are
// shared by every copy of the context, all of them draw on the same set of connections.
Result<ReadConnections::Lease> open_app_db(const ToolContext& context) {
    return ReadConnections::lease(
        context.readers, [&] { return models::providers::open_app_db(context.providers()); });
}

Result<std::string> resolve_session_id(const ToolContext& context, const Json& arguments) {
    // A given session_id is returned without a lookup, so an unknown one shows up only when
    // session_row finds no row for it. It also wins over a conversation_id in the same call.
    if (auto session_id = get_optional_trimmed_string(arguments, "session_id")) {
        return std::move(*session_id);
    }
    const auto conversation_id = get_optional_trimmed_string(arguments, "conversation_id");
    if (!conversation_id) {
        return fail("session_id or conversation_id is required");
    }
    TARN_TRY(connection, open_app_db(context));
    std::optional<std::string> session_id;
    TARN_CHECK(for_each_row(
        *connection, "SELECT session_id FROM conversations WHERE id = ?1 LIMIT 1",
        std::vector{Json(*conversation_id)}, "Failed to load conversation session",
        [&](const RowReader& row) -> Status {
            session_id = row.text("session_id");
            return {};
        },
        1));
    // An unknown conversation, a NULL session_id and one made of whitespace alone all end in the
    // same error. Trimming serves the test only; the stored id is returned as it is.
    if (!session_id || platform::text::trim_unicode_whitespace(*session_id).empty()) {
        return fail(fmt::format("Conversation {} does not have a session", *conversation_id));
    }
    return std::move(*session_id);
}

Json list_conversations(const ToolContext& context, const Json& arguments) {
    return answer_text(conversations(context, arguments));
}

Json read_conversation_messages(const ToolContext& context, const Json& arguments) {
    return answer(messages(context, arguments));
}

Json get_session_state(const ToolContext& context, const Json& arguments) {
    return answer(session_row(context, arguments, "SELECT * FROM sessions WHERE id = ?1 LIMIT 1",
                              "Failed to load session", session_object));
}

Json list_session_activity(const ToolContext& context, const Json& arguments) {
    return answer(session_activity(context, arguments));
}

Json list_shortcuts(const ToolContext& context, const Json& arguments) {
    // A missing scope becomes an empty text, which shortcut_query treats like "all".
    const auto scope = get_optional_trimmed_string(arguments, "scope").value_or("");
    // The SQL is a view of a string literal, so it stays valid after shortcut_query has returned.
    const auto [sql, values] =
        shortcut_query(scope, get_optional_trimmed_string(arguments, "bot_id"));
    return answer_text(
        list_rows(context, sql, values, "Failed to load shortcuts", shortcut_columns()));
}

} // namespace tarn::mcp::tools
