#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"

namespace tarn::database::sessions {

// A call that joined a group: its statement has run in the group's transaction, and its caller
// waits for the answer.
class GroupMember {
public:
    virtual ~GroupMember() = default;
    virtual bool succeeded() const = 0;
    // Runs its statement again alone, as a call of its own, for a transaction that was lost.
    virtual void run_alone() = 0;
    virtual void answer() = 0;
};

// A member whose caller is answered with a Result<T>.
template <class T> class Member final : public GroupMember {
public:
    Member(Result<T> outcome, std::function<Result<T>()> run_alone,
           std::move_only_function<void(Result<T>)> answer)
        : outcome_(std::move(outcome)), run_alone_(std::move(run_alone)),
          answer_(std::move(answer)) {}

    bool succeeded() const override { return outcome_.has_value(); }
    void run_alone() override { outcome_ = run_alone_(); }
    void answer() override { answer_(std::move(outcome_)); }

private:
    Result<T> outcome_;
    std::function<Result<T>()> run_alone_;
    std::move_only_function<void(Result<T>)> answer_;
};

// Consecutive writes of one session (executes, and selects that change rows) that share one
// transaction, and so one synced commit; every caller is answered, in the order they came, once the
// transaction has committed. A failing write keeps what SQLite keeps of a failing statement in any
// transaction, which is what its own commit would have kept: nothing of it, or under OR FAIL the
// rows it changed before failing. Used under the session's connection lock.
class WriteGroup {
public:
    // Told by the session's authorizer of every action of a statement being prepared.
    void note_action(int action);

    // The one statement of `sql`, bound to `values`; none when it cannot be prepared, also when
    // `sql` holds more than one statement, or when the page holds a transaction (nothing is
    // prepared then).
    struct Prepared {
        std::optional<platform::sqlite::Statement> statement;
        // Whether it may join a group: it changes rows (transaction control, pragmas and VACUUM,
        // which must not run inside a transaction of ours, never do), and the connection is in no
        // transaction but the group's.
        bool joins = false;
    };
    // The connection's count of changed rows is noted here, for `add` to see whether the
    // statement changed some.
    Prepared prepare(platform::sqlite::Connection& connection, std::string_view sql,
                     std::span<const Json> values);

    bool open() const { return open_; }
    // Begins the group's transaction.
    Status begin(platform::sqlite::Connection& connection);

    // Keeps a call whose statement, prepared by `prepare` to join, ran while the group is open, to
    // be answered after the commit. When SQLite has rolled the whole transaction back (an
    // interruption, a full disk, an I/O error), the members kept so far run again alone, and
    // every waiting caller is answered.
    void add(platform::sqlite::Connection& connection, std::unique_ptr<GroupMember> member);
    // Commits the group and answers its callers; nothing when no group is open. When the commit
    // fails, the transaction is rolled back and the members run again alone, so each caller gets
    // what it would have got from a call of its own.
    void commit(platform::sqlite::Connection& connection);

private:
    struct Waiting {
        std::unique_ptr<GroupMember> member;
        // Whether the transaction holds a write of its statement: it succeeded, or it failed and
        // kept the rows it changed before (OR FAIL, a row of its answer that could not be written).
        bool wrote;
    };

    // Ends the group and answers every caller; with `run_again`, the transaction is gone and the
    // members whose writes it held run again alone first.
    void answer_all(bool run_again);

    bool open_ = false;
    std::vector<Waiting> waiting_;
    // The connection's count of changed rows before the statement prepared last ran.
    std::int64_t changes_before_ = 0;
    // Whether the statement prepared last changes rows, as its authorizer saw it.
    bool changes_rows_ = false;
};

} // namespace tarn::database::sessions
