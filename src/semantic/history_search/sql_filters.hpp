#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"

#include "platform/sqlite/query_builder.hpp"
#include "semantic/history_search/search_request.hpp"

namespace tarn::semantic::history_search {

// The request's filters, each " AND …" with its values bound; what is not set adds nothing.
void push_common_filters(platform::sqlite::QueryBuilder& query,
                         const NormalizedSearchRequest& request);

// " AND {column} COLLATE NOCASE LIKE ? ESCAPE '\'" with the token's pattern.
void push_column_like_filter(platform::sqlite::QueryBuilder& query, std::string_view column,
                             const SearchToken& token);

// The conversations that the Davir refresh job produced, which searches leave out: a JSON array
// of ids, and the ids of their search documents for a search that reads no document.
struct PulseConversations {
    std::string ids_json = "[]";
    std::int64_t count = 0;
    // Shared: each search takes a copy of what its connection keeps.
    std::shared_ptr<const std::unordered_set<std::int64_t>> doc_ids =
        std::make_shared<const std::unordered_set<std::int64_t>>();
};
Result<PulseConversations> read_pulse_conversations(platform::sqlite::Connection& connection);

// How far the database has changed, as one connection sees it: what it read before still holds
// while this is the same.
struct DatabaseVersion {
    // Counts commits of other connections (PRAGMA data_version), and this one's own changes.
    std::int64_t others = 0;
    std::int64_t own = 0;
    bool operator==(const DatabaseVersion&) const = default;
};
Result<DatabaseVersion> read_database_version(platform::sqlite::Connection& connection);

// Those conversations as last read on one connection, read again once the database has changed
// since: searches typed letter by letter would each parse every task run's JSON again.
class PulseConversationsMemo {
public:
    Result<PulseConversations> read(platform::sqlite::Connection& connection);
    // The same where the caller has read the database's version just now.
    Result<PulseConversations> read(platform::sqlite::Connection& connection,
                                    const DatabaseVersion& now);

private:
    std::optional<DatabaseVersion> read_at_;
    PulseConversations conversations_;
};

// "SELECT" the chat's id and `kChatColumns` "FROM" the chats joined to their sessions, to be
// followed by a WHERE clause.
void push_chat_select(platform::sqlite::QueryBuilder& query);

// " AND {column} NOT IN (…)" of those conversations; nothing when there are none.
void push_pulse_exclusion(platform::sqlite::QueryBuilder& query, std::string_view column,
                          const PulseConversations& excluded);

} // namespace tarn::semantic::history_search
