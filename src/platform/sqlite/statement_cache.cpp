/*
 * Owns idle prepared statements, looked up by exact SQL text: take() passes ownership to the
 * caller and keep() takes it back.
 */
#include "platform/sqlite/statement_cache.hpp"

#include <algorithm>

namespace tarn::platform::sqlite {

StatementCache::~StatementCache() {
    for (const auto& [sql, statement] : kept_) {
        sqlite3_finalize(statement);
    }
}

sqlite3_stmt* StatementCache::take(std::string_view sql) {
    const auto found = std::ranges::find(
        kept_, sql, [](const auto& entry) -> std::string_view { return entry.first; });
    if (found == kept_.end()) {
        return nullptr;
    }
    sqlite3_stmt* statement = found->second;
    kept_.erase(found);
    return statement;
}

void StatementCache::keep(std::string sql, sqlite3_stmt* statement) {
    // The result is ignored, as reset merely repeats the error of an earlier failed step.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    const bool known =
        std::ranges::any_of(kept_, [&sql](const auto& entry) { return entry.first == sql; });
    if (known || capacity_ == 0) {
        sqlite3_finalize(statement);
        return;
    }
    kept_.emplace_front(std::move(sql), statement);
    // With capacity 2, keeping A, B and then C finalizes A and leaves C, B.
    if (kept_.size() > capacity_) {
        sqlite3_finalize(kept_.back().second);
        kept_.pop_back();
    }
}

} // namespace tarn::platform::sqlite
