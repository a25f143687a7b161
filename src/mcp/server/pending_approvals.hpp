#pragma once

#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/json/record.hpp"
#include "platform/result.hpp"

// The backend's copy of the tool calls that wait for the user's approval in the interface, kept in
// memory only. The interface is its only writer of new records.
namespace tarn::mcp::server {

struct McpPendingApprovalRecord {
    std::string id;
    std::string source;
    std::optional<std::string> session_id;
    std::optional<std::string> bot_id;
    std::optional<std::string> sender_id;
    std::optional<std::string> sender_name;
    std::optional<std::string> channel_id;
    std::optional<std::string> chat_id;
    std::optional<std::string> code;
    std::string tool_name;
    std::string title;
    std::string description;
    std::optional<std::string> detail;
    std::string allow_label;
    std::string remember_label;
    std::string deny_label;
    std::int64_t created_at = 0;
    std::optional<std::int64_t> expires_at;
};

// A record from its object form (camelCase keys) or its array form of exactly 18 values.
Result<McpPendingApprovalRecord> read_pending_approval(const Json& value);

class McpPendingApprovalsState {
public:
    // Replaces a record stored under the same id as a whole.
    void upsert(McpPendingApprovalRecord record);
    // An absent id is no error.
    void remove(const std::string& request_id);
    // Copies, newest `created_at` first.
    std::vector<McpPendingApprovalRecord> list() const;
    std::optional<McpPendingApprovalRecord> find(const std::string& request_id) const;

private:
    mutable std::shared_mutex mutex_;
    std::unordered_map<std::string, McpPendingApprovalRecord> records_;
};

} // namespace tarn::mcp::server

template <> struct tarn::json::RecordFields<tarn::mcp::server::McpPendingApprovalRecord> {
    using R = tarn::mcp::server::McpPendingApprovalRecord;
    static constexpr auto list = std::make_tuple(
        field("id", &R::id), field("source", &R::source), field("sessionId", &R::session_id),
        field("botId", &R::bot_id), field("senderId", &R::sender_id),
        field("senderName", &R::sender_name), field("channelId", &R::channel_id),
        field("chatId", &R::chat_id), field("code", &R::code), field("toolName", &R::tool_name),
        field("title", &R::title), field("description", &R::description),
        field("detail", &R::detail), field("allowLabel", &R::allow_label),
        field("rememberLabel", &R::remember_label), field("denyLabel", &R::deny_label),
        field("createdAt", &R::created_at), field("expiresAt", &R::expires_at));
};
