/*
 * Registers the SQLite session commands and translates between their arguments and the session
 * operations. Open and close return their result directly, while select and execute take a
 * Responder, because their answer may come after the handler has returned. Until its arguments
 * have been read, a handler leaves the Responder untouched, so an argument error can still be
 * answered through it; after that the operation's callbacks own it.
 */
#include "database/sessions/commands.hpp"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "commands/command_names.hpp"
#include "database/sessions/sqlite_service.hpp"
#include "platform/extensions/plugin_call.hpp"
#include "platform/shell/text_answer.hpp"

namespace tarn::database::sessions {

namespace {

using namespace commands::names;
using platform::shell::Responder;

// The span only views the caller's vector, which must outlive its use; absent values become an
// empty span.
std::span<const Json> as_span(const std::optional<std::vector<Json>>& values) {
    return values ? std::span<const Json>(*values) : std::span<const Json>();
}

// A call on a session runs on the session's worker, so a long statement holds up only its own
// session; one naming no open session answers from its page's worker.
std::optional<platform::shell::Worker> session_worker(const Args& args) {
    // Errors are dropped here because this function only picks a worker; the command reads the
    // same arguments again and reports them itself.
    auto sessions = args.state<SqliteSessionManager>("sessions");
    auto id = args.required<std::string>("sessionId");
    if (!sessions || !id) {
        return std::nullopt;
    }
    auto session = (*sessions)->get_session(*id);
    return session ? std::optional(session->worker) : std::nullopt;
}

// The statement's answer may come once the group of writes it joined has committed.
Status execute(const Args& args, Responder& responder) {
    TARN_TRY(sessions, args.state<SqliteSessionManager>("sessions"));
    TARN_TRY(session_id, args.required<std::string>("sessionId"));
    TARN_TRY(sql, args.required<std::string>("sql"));
    TARN_TRY(values, args.optional<std::vector<Json>>("values"));
    // `sql` and `values` end with this function, though the answer may come later; sqlite_execute
    // copies both for a member of a write group that has to run again alone.
    sqlite_execute(
        *sessions, session_id, sql, as_span(values), args.page(),
        [responder = std::move(responder)](Result<SqliteExecuteResult> executed) mutable {
            platform::extensions::answer(responder, to_command_result(std::move(executed)));
        });
    return {};
}

// The answer of a select, written as its statement runs or once the group of writes it joined
// has committed.
struct SelectReply {
    explicit SelectReply(Responder given) : responder(std::move(given)) {}

    Responder responder;
    // Built from `responder`, so it must stay declared after it: members are initialised in
    // declaration order.
    platform::shell::TextAnswer text{responder};
};

Status select(const Args& args, Responder& responder) {
    TARN_TRY(sessions, args.state<SqliteSessionManager>("sessions"));
    TARN_TRY(session_id, args.required<std::string>("sessionId"));
    TARN_TRY(sql, args.required<std::string>("sql"));
    TARN_TRY(values, args.optional<std::vector<Json>>("values"));
    // Both callbacks feed one answer and may be called after this function returns, so they share
    // its ownership.
    auto reply = std::make_shared<SelectReply>(std::move(responder));
    sqlite_select(*sessions, session_id, sql, as_span(values), args.page(),
                  RowsAnswer{[reply](std::string part) { reply->text.write(std::move(part)); },
                             [reply](const Status& outcome) { reply->text.end(outcome); }});
    return {};
}

// Answers an argument's error at once.
void answer_started(const Status& started, Responder& responder) {
    // On success the Responder has been moved into the callbacks and must not be used here.
    if (!started) {
        responder.reject(Json(started.error()));
    }
}

} // namespace

void add_commands(commands::Registry& registry) {
    registry.add_sync(
        "sqlite_open",
        [](const Args& args) -> CommandResult {
            TARN_TRY(sessions, args.state<SqliteSessionManager>("sessions"));
            TARN_TRY(path, args.required<std::string>("path"));
            TARN_TRY(key, args.optional<std::string>("staleSessionReplacementKey"));
            return to_command_result(
                sqlite_open(*sessions, args.app().paths(), path, std::move(key),
                            args.app().runtime().blocking_pool().get_executor()));
        },
        SyncThread::PageWorker);
    // Naming a closed or unknown session gives no worker, yet the command still runs and answers
    // with the "not found" error of sqlite_select.
    registry.add_sync_reply(
        "sqlite_select",
        [](const Args& args, Responder responder) {
            answer_started(select(args, responder), responder);
        },
        session_worker);
    registry.add_sync_reply(
        "sqlite_execute",
        [](const Args& args, Responder responder) {
            answer_started(execute(args, responder), responder);
        },
        session_worker);
    registry.add_sync(
        "sqlite_close",
        [](const Args& args) -> CommandResult {
            TARN_TRY(sessions, args.state<SqliteSessionManager>("sessions"));
            TARN_TRY(session_id, args.required<std::string>("sessionId"));
            // Commits the session's open group of writes before removing the session. It reports
            // nothing back, so an id without a session also answers null.
            sqlite_close(*sessions, session_id);
            return CommandResult(Json(nullptr));
        },
        session_worker);
}

} // namespace tarn::database::sessions
