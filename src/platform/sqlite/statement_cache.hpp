#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <utility>

#include <sqlite3.h>

namespace tarn::platform::sqlite {

// Finished statements of one connection, kept by their text to be handed out again instead of
// prepared anew: preparing a statement with joins and subqueries can take longer than running it
// on a few rows. Finalizes what it keeps when destroyed.
class StatementCache {
public:
    explicit StatementCache(std::size_t capacity) : capacity_(capacity) {}
    ~StatementCache();
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // The kept statement of `sql`, no longer kept; null when there is none.
    sqlite3_stmt* take(std::string_view sql);
    // Keeps `statement` of `sql` rewound, which ends its read, and with its bindings cleared.
    // Beyond the capacity the least recently kept is finalized, as is a second statement of a
    // text already kept.
    void keep(std::string sql, sqlite3_stmt* statement);

private:
    std::size_t capacity_;
    // The most recently kept first.
    std::list<std::pair<std::string, sqlite3_stmt*>> kept_;
};

} // namespace tarn::platform::sqlite
