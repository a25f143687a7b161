/*
 * Opens an SQLite database, applies its settings and prepares statements, with optional checks on
 * what SQL may do and how long it may run. prepare is built on prepare_first, which cuts one
 * statement at a time off the text, and can reuse finished statements from a cache. An
 * authorizer's refusal reason is left in AuthorizerState, from which prepare_first and
 * error_message pick it up. The cache and the authorizer exclude each other: setting an authorizer
 * drops the cache and blocks a new one.
 */
#include "platform/sqlite/connection.hpp"

#include <algorithm>
#include <limits>

#include "platform/try.hpp"

namespace tarn::platform::sqlite {

namespace {

// sqlite3_prepare_v2 takes the length as an int, so longer text has to be refused before the cast.
constexpr int max_sql_length = std::numeric_limits<int>::max();

// True for empty text as well. Comments do not count as separators; prepare_first leaves it to
// SQLite to skip them.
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
    if (!options.follow_links) {
        flags |= SQLITE_OPEN_NOFOLLOW;
    }
    sqlite3* handle = nullptr;
    int code = sqlite3_open_v2(file.c_str(), &handle, flags, nullptr);
    // Takes ownership before the result is checked, because SQLite usually returns a handle even
    // when opening fails; it holds the error message and must still be closed.
    Connection connection(handle);
    if (code != SQLITE_OK) {
        return fail(handle == nullptr ? std::string(sqlite3_errstr(code))
                                      : connection.error_message());
    }
    TARN_CHECK(connection.configure(options));
    return connection;
}

Status Connection::configure(const OpenOptions& options) {
    // Some builds enable fts3_tokenizer's registering form, which takes a raw function pointer
    // from SQL; no connection of this application registers tokenizers.
    if (int code = sqlite3_db_config(handle_.get(), SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0,
                                     nullptr);
        code != SQLITE_OK) {
        return fail(error_message());
    }
    // SQLite takes the timeout as an int of milliseconds, so a larger value is capped at
    // 2147483647 instead of wrapping.
    auto timeout = options.busy_timeout.count();
    if (int code = sqlite3_busy_timeout(
            handle_.get(),
            static_cast<int>(std::min<long long>(timeout, std::numeric_limits<int>::max())));
        code != SQLITE_OK) {
        return fail(error_message());
    }
    // Set explicitly both ways, since SQLite's default depends on how it was built.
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
    // Execution stops at the first failing statement; nothing here undoes what earlier ones in the
    // script did.
    if (sqlite3_exec(handle_.get(), text.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) {
        return {};
    }
    return fail(error_message());
}

void Connection::set_authorizer(Authorizer authorizer) {
    // Kept statements were prepared without this authorizer, and handing them out again would
    // bypass its check.
    statements_.reset();
    authorizer_ = std::make_unique<AuthorizerState>(AuthorizerState{std::move(authorizer), {}});
    sqlite3_set_authorizer(handle_.get(), &Connection::authorize, authorizer_.get());
}

void Connection::keep_statements(std::size_t capacity) {
    if (authorizer_) {
        return;
    }
    statements_ = std::make_shared<StatementCache>(capacity);
    // A plan that looked at a bound LIKE pattern is made again for each new pattern, which would
    // undo the keeping; with the planner's stability guarantee a plan never depends on one.
    sqlite3_db_config(handle_.get(), SQLITE_DBCONFIG_ENABLE_QPSG, 1, nullptr);
}

// SQLite calls this while it compiles a statement. SQLITE_DENY makes the compilation fail, and the
// stored reason lets prepare_first explain why.
int Connection::authorize(void* state, int action, const char* first, const char* second,
                          const char*, const char*) {
    auto* authorizer = static_cast<AuthorizerState*>(state);
    auto refusal = authorizer->decide(action, first, second);
    if (!refusal) {
        return SQLITE_OK;
    }
    authorizer->last_refusal = std::move(*refusal);
    return SQLITE_DENY;
}

// From "SELECT 1; SELECT 2" the first call returns SELECT 1 and leaves " SELECT 2" in sql. On
// failure sql keeps the text that failed.
Result<std::optional<Statement>> Connection::prepare_first(std::string_view& sql) {
    while (!only_separators(sql)) {
        if (sql.size() > static_cast<std::size_t>(max_sql_length)) {
            return fail("SQL text is too long");
        }
        sqlite3_stmt* handle = nullptr;
        const char* tail = nullptr;
        if (authorizer_) {
            // Cleared so that an ordinary syntax error is not reported with the reason of an
            // earlier refusal.
            authorizer_->last_refusal.clear();
        }
        int code = sqlite3_prepare_v2(handle_.get(), sql.data(), static_cast<int>(sql.size()),
                                      &handle, &tail);
        if (code != SQLITE_OK) {
            // A refusal fails the statement whatever the code: a refused function answers
            // SQLITE_ERROR with a text of its own.
            const std::string* refusal = last_refusal();
            return fail(refusal != nullptr && !refusal->empty() ? refusal_text(*refusal)
                                                                : error_message());
        }
        const auto consumed = static_cast<std::size_t>(tail - sql.data());
        sql.remove_prefix(consumed);
        // SQLite gives no handle for a piece that is just a comment; the loop then goes on with
        // the text behind it.
        if (handle != nullptr) {
            return std::optional<Statement>(std::in_place, handle, last_refusal());
        }
        // Without progress the loop would never end.
        if (consumed == 0) {
            break;
        }
    }
    sql = {};
    return std::optional<Statement>();
}

// A kept statement is looked up by its exact text, so a different spacing or a trailing semicolon
// means preparing anew.
Result<Statement> Connection::prepare(std::string_view sql) {
    if (statements_) {
        if (sqlite3_stmt* kept = statements_->take(sql)) {
            Statement statement(kept, last_refusal());
            statement.return_to(statements_, std::string(sql));
            return statement;
        }
    }
    // prepare_first shortens sql, so the full text is saved here as the key under which the
    // statement is kept.
    const std::string_view text = sql;
    TARN_TRY(first, prepare_first(sql));
    if (!first) {
        return fail("SQL text holds no statement");
    }
    // The rest must prepare to nothing. "SELECT 1; -- done" passes, while a second statement
    // fails, and so does a rest that SQLite cannot compile.
    auto rest = prepare_first(sql);
    if (!rest || *rest) {
        return fail("SQL text holds more than one statement");
    }
    if (statements_) {
        first->return_to(statements_, std::string(text));
    }
    return std::move(*first);
}

void Connection::interrupt() const { sqlite3_interrupt(handle_.get()); }

void Connection::set_stop_check(std::function<bool()> stopped) {
    constexpr int kStepsBetweenChecks = 1000;
    if (!stopped) {
        // SQLite lets go of the pointer before the function behind it is freed.
        sqlite3_progress_handler(handle_.get(), 0, nullptr, nullptr);
        stop_check_.reset();
        return;
    }
    stop_check_ = std::make_unique<std::function<bool()>>(std::move(stopped));
    // A nonzero answer from the callback makes SQLite interrupt the running statement. SQLite
    // keeps the raw pointer, so stop_check_ must own the function while the handler is installed.
    sqlite3_progress_handler(
        handle_.get(), kStepsBetweenChecks,
        [](void* check) -> int { return (*static_cast<std::function<bool()>*>(check))() ? 1 : 0; },
        stop_check_.get());
}

std::int64_t Connection::last_insert_rowid() const {
    return sqlite3_last_insert_rowid(handle_.get());
}

std::uint64_t Connection::changes() const {
    return static_cast<std::uint64_t>(sqlite3_changes64(handle_.get()));
}

// Null means that no authorizer is set; an empty string means that one is set but has recorded no
// refusal since the last clearing.
const std::string* Connection::last_refusal() const {
    return authorizer_ ? &authorizer_->last_refusal : nullptr;
}

std::string Connection::error_message() const {
    return error_text(handle_.get(), last_refusal());
}

}  // namespace tarn::platform::sqlite
