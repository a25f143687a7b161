#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"
#include "semantic/history_search/search_request.hpp"
#include "semantic/history_search/sql_filters.hpp"

namespace tarn::semantic::history_search {

// The chats' titles as last read on one connection, read again once the database has changed
// since: a title search would otherwise match the LIKE patterns against every chat's title, in
// most of the time a search that finds little takes.
class ChatTitlesMemo {
public:
    // The ids of the chats whose title holds every piece between the "*" of every token, ASCII
    // letters in any case as LIKE takes them: only these titles can match the tokens' patterns.
    // `now` is the database's version read just now.
    Result<std::vector<std::string>> candidates(platform::sqlite::Connection& connection,
                                                const DatabaseVersion& now,
                                                const NormalizedSearchRequest& request);

private:
    Status read(platform::sqlite::Connection& connection);

    std::optional<DatabaseVersion> read_at_;
    std::vector<std::string> ids_;
    // The titles with ASCII letters in lower case, each ended by a NUL, one after the other:
    // a piece is looked for in all of them at once.
    std::string folded_;
    // Where each title starts in `folded_`.
    std::vector<std::size_t> starts_;
};

} // namespace tarn::semantic::history_search
