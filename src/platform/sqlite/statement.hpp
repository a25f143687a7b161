#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <sqlite3.h>

#include "platform/result.hpp"
#include "platform/sqlite/statement_cache.hpp"

namespace tarn::platform::sqlite {

// SQLite's message for the connection's last error, led by the authorizer's reason when the
// authorizer refused (`last_refusal`: the connection's last reason, null without authorizer).
std::string error_text(sqlite3* connection, const std::string* last_refusal);
// The error text of a statement the authorizer refused for `reason`.
std::string refusal_text(const std::string& reason);

// One prepared statement; finalized on destruction. Errors carry SQLite's own message.
// Like its connection, a statement is used by one thread at a time.
class Statement {
public:
    // `last_refusal`: that of the connection's authorizer, which is asked again when the
    // statement is prepared anew or runs statements of its own; null without authorizer.
    explicit Statement(sqlite3_stmt* handle, const std::string* last_refusal = nullptr)
        : handle_(handle), last_refusal_(last_refusal) {}

    // On destruction the statement goes back to `cache` as the statement of `sql` instead of
    // being finalized, while the cache lives.
    void return_to(std::weak_ptr<StatementCache> cache, std::string sql);

    Status bind_null(int index);
    Status bind_int64(int index, std::int64_t value);
    Status bind_double(int index, double value);
    Status bind_text(int index, std::string_view value);
    Status bind_blob(int index, std::span<const std::uint8_t> value);

    int parameter_count() const;
    // "$1", ":name", "?2"…; empty for a plain "?".
    std::string_view parameter_name(int index) const;

    // True when a row is ready, false when the statement has finished.
    Result<bool> step();
    // Rewinds to run again; bindings stay.
    Status reset();

    int column_count() const;
    std::string column_name(int i) const;
    // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
    int column_type(int i) const;
    std::int64_t column_int64(int i) const;
    double column_double(int i) const;
    // Valid until the next step, reset or conversion of the same column.
    std::string_view column_text(int i) const;
    std::span<const std::uint8_t> column_blob(int i) const;
    // The value itself, for the sqlite3_value_* readers: one locked call per value where the
    // column readers lock for each call, which tells when reading many values. The readers need
    // no lock, as a statement has one user at a time. Valid until the next step or reset.
    sqlite3_value* column_value(int i) const;

    sqlite3_stmt* raw() const { return handle_.get(); }

private:
    struct Finalizer {
        std::weak_ptr<StatementCache> cache;
        std::string sql;
        void operator()(sqlite3_stmt* handle);
    };

    Status check(int code) const;

    std::unique_ptr<sqlite3_stmt, Finalizer> handle_;
    const std::string* last_refusal_;
};

// Steps until the statement has finished, passing over any rows it yields.
Status run_to_end(Statement& statement);

// Steps until the statement has finished, calling `row` at each row. A failed step reads
// "{failure}: {error}"; an error of `row` ends the run and is returned as it is.
Status for_each_row(Statement& statement, std::string_view failure,
                    const std::function<Status()>& row);

} // namespace tarn::platform::sqlite
