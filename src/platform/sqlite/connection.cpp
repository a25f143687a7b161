#include "platform/sqlite/connection.hpp"

#include <algorithm>
#include <limits>

#include "platform/try.hpp"

namespace tarn::platform::sqlite {

namespace {

constexpr int max_sql_length = std::numeric_limits<int>::max();

bool only_separators(std::string_view text) {
    return text.find_first_not_of(" \t\r\n\f\v;") == std::string_view::npos;
}

}  // namespace

Result<Connection> Connection::open(const std::filesystem::path& file, const OpenOptions& options) {
    // Multi-thread mode: a connection is never used by two threads at once, so SQLite's own
    // per-connection mutex is not needed.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (options.create_if_missing) {
        flags |= SQLITE_OPEN_CREATE;
    }
    sqlite3* handle = nullptr;
    int code = sqlite3_open_v2(file.c_str(), &handle, flags, nullptr);
    Connection connection(handle);
    if (code != SQLITE_OK) {
        return fail(handle == nullptr ? std::string(sqlite3_errstr(code))
                                      : connection.error_message());
    }
    TARN_CHECK(connection.configure(options));
    return connection;
}

Status Connection::configure(const OpenOptions& options) {
    auto timeout = options.busy_timeout.count();
    if (int code = sqlite3_busy_timeout(
            handle_.get(),
            static_cast<int>(std::min<long long>(timeout, std::numeric_limits<int>::max())));
        code != SQLITE_OK) {
        return fail(error_message());
    }
    if (auto done = execute_script(options.foreign_keys ? "PRAGMA foreign_keys = ON"
                                                        : "PRAGMA foreign_keys = OFF");
        !done) {
        return done;
    }
    if (options.journal_mode == JournalMode::Wal) {
        return execute_script("PRAGMA journal_mode = WAL");
    }
    return {};
}

Status Connection::execute_script(std::string_view sql) {
    // sqlite3_exec needs a terminated string; a view is not guaranteed to be one.
    std::string text(sql);
    char* message = nullptr;
    if (sqlite3_exec(handle_.get(), text.c_str(), nullptr, nullptr, &message) == SQLITE_OK) {
        return {};
    }
    std::string error = message != nullptr ? message : error_message();
    sqlite3_free(message);
    return fail(std::move(error));
}

Result<std::optional<Statement>> Connection::prepare_first(std::string_view& sql) {
    while (!only_separators(sql)) {
        if (sql.size() > static_cast<std::size_t>(max_sql_length)) {
            return fail("SQL text is too long");
        }
        sqlite3_stmt* handle = nullptr;
        const char* tail = nullptr;
        int code = sqlite3_prepare_v2(handle_.get(), sql.data(), static_cast<int>(sql.size()),
                                      &handle, &tail);
        if (code != SQLITE_OK) {
            return fail(error_message());
        }
        const auto consumed = static_cast<std::size_t>(tail - sql.data());
        sql.remove_prefix(consumed);
        if (handle != nullptr) {
            return std::optional<Statement>(std::in_place, handle);
        }
        if (consumed == 0) {
            break;
        }
    }
    sql = {};
    return std::optional<Statement>();
}

Result<Statement> Connection::prepare(std::string_view sql) {
    TARN_TRY(first, prepare_first(sql));
    if (!first) {
        return fail("SQL text holds no statement");
    }
    auto rest = prepare_first(sql);
    if (!rest || *rest) {
        return fail("SQL text holds more than one statement");
    }
    return std::move(*first);
}

std::int64_t Connection::last_insert_rowid() const {
    return sqlite3_last_insert_rowid(handle_.get());
}

std::uint64_t Connection::changes() const {
    return static_cast<std::uint64_t>(sqlite3_changes64(handle_.get()));
}

std::string Connection::error_message() const {
    return sqlite3_errmsg(handle_.get());
}

}  // namespace tarn::platform::sqlite
