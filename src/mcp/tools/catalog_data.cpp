/*
 * Builds the JSON descriptions of the tools for approvals, conversations, sessions, shortcuts,
 * model providers and sender groups. Small local builders supply the pieces that recur or nest,
 * such as a limit, the pair of session keys and the item schemas of two lists, and
 * data_tool_definitions places them in one array. Conversations, sessions and shortcuts are
 * answered by the functions of the same names in data_tools.cpp, which look arguments up by the
 * property names given here. The array is built anew on each call and no state is kept.
 */
#include "mcp/tools/catalog.hpp"

#include "mcp/tools/schema.hpp"

namespace tarn::mcp::tools {

namespace {

using namespace schema;

// An integer property that starts at 1, so a schema-abiding caller cannot ask for zero entries. No
// upper bound is stated here: data_tools.cpp hands its own maximum to get_limit, for example 200
// for conversations and 500 for messages.
Json limit(std::string_view description) {
    Json schema = typed("integer", description);
    schema["minimum"] = 1;
    return schema;
}

// Returns the bare properties, not yet wrapped by object(), so that a caller can add more before
// wrapping. Neither key is listed as required because either one is enough; resolve_session_id
// enforces that at call time, prefers session_id when both are given and fails when both are
// missing.
Json session_or_conversation() {
    return properties(
        {{"session_id", typed("string", "Session ID")},
         {"conversation_id", typed("string", "Conversation ID to resolve to a session")}});
}

// Item schema of the custom_models list in configure_provider. Only model_id must be present; the
// row ID, label, capability tags and metadata may be left out.
Json custom_model() {
    return object(
        properties({{"id", typed("string", "Optional stable custom model row ID.")},
                    {"model_id", typed("string", "Provider model identifier.")},
                    {"display_name", typed("string", "Optional label shown in the UI.")},
                    {"capabilities", string_array("Optional capability tags for the model.")},
                    {"metadata", typed("object", "Optional JSON object with additional "
                                                 "provider-specific metadata.")}}),
        {"model_id"});
}

// Item schema of the groups list in set_sender_groups. Only id must be present. An identity is one
// text with three parts joined by colons, so the platform and the channel belong to it as much as
// the sender does.
Json sender_group() {
    return object(
        properties({{"id", typed("string", "Stable internal group ID")},
                    {"name", typed("string", "Optional display name")},
                    {"sender_identities", string_array("Exact sender identities in the format "
                                                       "platform:channel_id:sender_id")}}),
        {"id"});
}

} // namespace

Json data_tool_definitions() {
    // Built ahead of the array because the limit has to be added to a named value first.
    // get_session_state calls session_or_conversation again for itself, so its schema does not
    // gain the limit.
    Json session_activity = session_or_conversation();
    session_activity["limit"] =
        limit("Optional maximum number of activity entries to return from the end");
    // Where the arguments needed depend on another argument, only the description can say so.
    // configure_provider requires just action, since create can go without a provider_id while
    // update and delete need one. The session_activity value is moved into its entry and must not
    // be read after that. The groups argument of set_sender_groups is the complete list, so a
    // caller who wants to add one group sends the present ones along with it.
    return Json::array({
        tool("list_pending_approvals",
             "List live approvals waiting in Vesk Tarn. You can filter by agent or session.",
             object(properties(
                 {{"bot_id", typed("string", "Optional agent ID filter")},
                  {"session_id", typed("string", "Optional session ID filter")},
                  {"source", one_of({"bot", "conversation"}, "Optional source filter")}}))),
        tool("respond_pending_approval", "Resolve a pending approval by request ID.",
             object(
                 properties({{"request_id", typed("string", "Pending approval request ID")},
                             {"decision", one_of({"allow", "allow_session", "always_allow", "deny"},
                                                 "Allow once, allow the rest of the session, "
                                                 "remember this choice, or deny it")}}),
                 {"request_id", "decision"})),
        tool("list_conversations", "List saved conversations, optionally limited to one agent.",
             object(properties(
                 {{"bot_id", typed("string", "Optional agent ID filter")},
                  {"limit", limit("Optional maximum number of conversations to return")}}))),
        tool("read_conversation_messages", "Read messages from a saved conversation.",
             object(properties({{"conversation_id", typed("string", "Conversation ID")},
                                {"limit", limit("Optional maximum number of messages to return "
                                                "from the end")}}),
                    {"conversation_id"})),
        tool("get_session_state",
             "Get the normalized saved state for a session. You can pass a session ID or a "
             "conversation ID.",
             object(session_or_conversation())),
        tool("list_session_activity",
             "List saved activity entries for a session. You can pass a session ID or a "
             "conversation ID.",
             object(std::move(session_activity))),
        tool("list_shortcuts",
             "List global shortcuts and, when an agent ID is provided, that agent's shortcuts too.",
             object(properties({{"bot_id", typed("string", "Optional agent ID to include "
                                                           "agent-specific shortcuts")},
                                {"scope", one_of({"all", "global", "bot"},
                                                 "Optional shortcut scope filter. Defaults to "
                                                 "all.")}}))),
        tool("list_providers", "List configured model providers without exposing raw API keys.",
             object(Json::object())),
        tool("configure_provider",
             "Create, update, or delete a configured provider. Updates are partial and keep "
             "omitted fields.",
             object(properties(
                        {{"action", one_of({"create", "update", "delete"})},
                         {"provider_id",
                          typed("string", "Required for update and delete. Optional for create.")},
                         {"name", typed("string", "Display name for the provider.")},
                         {"type", one_of({"anthropic", "openai", "openrouter", "ollama", "mlx"},
                                         "Provider backend type.")},
                         {"api_key", typed("string", "API key for cloud providers. Returned "
                                                     "results only include a masked preview.")},
                         {"base_url", typed("string", "Base API URL. Defaults to the provider's "
                                                      "standard endpoint.")},
                         {"custom_models",
                          array_of(custom_model(), "Optional replacement list of custom model IDs "
                                                   "for this provider.")}}),
                    {"action"})),
        tool("set_sender_groups",
             "Replace the reusable sender groups used by agents to decide who can message them.",
             object(properties({{"groups", array_of(sender_group(), "Complete list of sender "
                                                                    "groups to keep available.")}}),
                    {"groups"})),
        tool("get_sender_groups", "Get the current reusable sender groups.",
             object(Json::object())),
    });
}

} // namespace tarn::mcp::tools
