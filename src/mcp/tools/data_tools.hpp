#pragma once

#include <string>

#include "mcp/tools/context.hpp"
#include "platform/json/json.hpp"
#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"

// The saved-data tools: read-only views of conversations, messages, sessions and shortcuts, each
// call on a connection that no other call uses meanwhile. They block while SQLite answers.
namespace tarn::mcp::tools {

// A connection of the context's readers, opened when none is idle: 5 s busy timeout, file
// created when missing, foreign keys on.
Result<ReadConnections::Lease> open_app_db(const ToolContext& context);

// A given session_id (trimmed) wins; otherwise the session of conversation_id.
Result<std::string> resolve_session_id(const ToolContext& context, const Json& arguments);

Json list_conversations(const ToolContext& context, const Json& arguments);
Json read_conversation_messages(const ToolContext& context, const Json& arguments);
Json get_session_state(const ToolContext& context, const Json& arguments);
Json list_session_activity(const ToolContext& context, const Json& arguments);
Json list_shortcuts(const ToolContext& context, const Json& arguments);

} // namespace tarn::mcp::tools
