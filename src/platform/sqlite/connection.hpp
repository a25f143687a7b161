#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <sqlite3.h>

#include "platform/result.hpp"
#include "platform/sqlite/statement.hpp"

namespace tarn::platform::sqlite {

enum class JournalMode { Wal };

struct OpenOptions {
    std::chrono::milliseconds busy_timeout{5000};
    bool create_if_missing = true;
    bool foreign_keys = true;
    // Not given: the file keeps its journal mode.
    std::optional<JournalMode> journal_mode = std::nullopt;
    // Off: a link anywhere in the file's path fails the open, for paths checked beforehand.
    bool follow_links = true;
};

// Asked while a statement is prepared whether it may take one action (SQLite's authorizer code
// and its first two arguments, either may be null); a reason refuses the action and the
// statement, and becomes the front of its error text.
using Authorizer =
    std::function<std::optional<std::string>(int action, const char* first, const char* second)>;

// One read-write connection; closed on destruction. Errors carry SQLite's own message.
// A connection is used by one thread at a time; callers that share one serialise their use.
class Connection {
public:
    static Result<Connection> open(const std::filesystem::path& file, const OpenOptions& options);

    // Runs one or more statements in turn, without parameters.
    Status execute_script(std::string_view sql);
    // Exactly one statement; text after it other than white space, semicolons and comments fails.
    Result<Statement> prepare(std::string_view sql);
    // The first statement of `sql`, whose text is then dropped from the front of `sql`; none
    // when only white space, semicolons and comments are left.
    Result<std::optional<Statement>> prepare_first(std::string_view& sql);

    // Every statement prepared from now on is checked by `authorizer`. Drops the statements
    // kept by `keep_statements` and keeps none from then on.
    void set_authorizer(Authorizer authorizer);
    // From now on `prepare` hands out a statement of the same text that has finished, rewound
    // with its bindings cleared, before preparing anew, and keeps up to `capacity` of them. For
    // connections that run the same few statements many times. Plans stop depending on bound
    // values, so a kept statement is not prepared again for new ones. Ignored once an authorizer
    // is set.
    void keep_statements(std::size_t capacity);

    // Ends the statement running on this connection at SQLite's next check, with the error
    // "interrupted"; statements started after it has ended run as usual. Callable from any thread
    // while the connection lives.
    void interrupt() const;
    // While a check is given, statements on this connection ask it every thousand steps and end
    // as interrupted once it answers true; it is asked on the statement's thread and must be
    // quick. An empty function removes the check.
    void set_stop_check(std::function<bool()> stopped);

    std::int64_t last_insert_rowid() const;
    // Rows changed by the most recently finished statement.
    std::uint64_t changes() const;

    sqlite3* raw() const { return handle_.get(); }

private:
    struct Closer {
        void operator()(sqlite3* handle) const { sqlite3_close_v2(handle); }
    };

    struct AuthorizerState {
        Authorizer decide;
        std::string last_refusal;
    };

    explicit Connection(sqlite3* handle) : handle_(handle) {}

    static int authorize(void* state, int action, const char* first, const char* second,
                         const char* database, const char* trigger);

    Status configure(const OpenOptions& options);
    const std::string* last_refusal() const;
    std::string error_message() const;

    // On the heap, so SQLite's pointers to them survive moves; outlive the handle.
    std::unique_ptr<AuthorizerState> authorizer_;
    std::unique_ptr<std::function<bool()>> stop_check_;
    std::unique_ptr<sqlite3, Closer> handle_;
    // Destroyed first: what it keeps is finalized before the handle closes.
    std::shared_ptr<StatementCache> statements_;
};

}  // namespace tarn::platform::sqlite
