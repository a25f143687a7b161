/*
 * Creates a database for the history search tests and fills it row by row. The constructor
 * prepares the schema with the application's own app_db_prepare, then opens the one connection
 * that the methods write through. Failures are thrown, so a broken setup stops a test at once. The
 * free pulse functions accept a connection from the caller, which lets tests with another database
 * use them; the methods of the same names forward to them.
 */
#include "history_db.hpp"

#include <stdexcept>
#include <vector>

#include "database/app_db.hpp"
#include "platform/sqlite/values.hpp"
#include "sync/capture/capture.hpp"

namespace tarn::semantic::history_search::testing {

namespace {

// Hands the path back so that the schema can be prepared inside the constructor's initializer
// list, before the connection is opened.
std::filesystem::path prepared(const std::filesystem::path& file) {
    if (!database::app_db_prepare(file, false, sync::capture::rebuild_sync_capture)) {
        throw std::runtime_error("the test database could not be prepared");
    }
    return file;
}

platform::sqlite::Connection open(const std::filesystem::path& file) {
    auto connection = platform::sqlite::Connection::open(file, {});
    if (!connection) {
        throw std::runtime_error(connection.error());
    }
    return std::move(*connection);
}

// The elements of values are bound to the ? marks in order, so their number and order must follow
// the SQL.
void exec(platform::sqlite::Connection& connection, const std::string& sql, const Json& values) {
    const std::vector<Json> bound(values.begin(), values.end());
    if (auto done = platform::sqlite::run_bound(connection, sql, bound); !done) {
        throw std::runtime_error(done.error());
    }
}

Json optional_text(const std::optional<std::string>& value) {
    return value ? Json(*value) : Json(nullptr);
}

} // namespace

// Members are initialized in the order of their declaration, so dir_ must be declared before
// file_, and file_ before connection_.
HistoryDb::HistoryDb() : file_(prepared(dir_ / "vesk-tarn.db")), connection_(open(file_)) {}

void add_pulse_result(platform::sqlite::Connection& connection,
                      const std::string& conversation_id) {
    // For "c1" this writes a dispatch "dispatch-c1" with the result {"conversation_id":"c1"},
    // passed as text because of dump().
    add_pulse_dispatch(connection, "dispatch-" + conversation_id,
                       Json{{"conversation_id", conversation_id}}.dump());
}

void add_pulse_dispatch(platform::sqlite::Connection& connection, const std::string& dispatch_id,
                        const Json& result_json) {
    // All dispatches share this one job. It is written before the dispatch that names it, and the
    // conflict clause lets later calls repeat the insert.
    exec(connection,
         "INSERT INTO scheduled_jobs (id, label, job_kind, trigger_kind)"
         " VALUES ('pulse-job', 'Davir', 'prompt', 'manual')"
         " ON CONFLICT DO NOTHING",
         Json::array());
    // The dispatch id is appended to scheduled_for, so dispatches of the shared job differ in that
    // column as well.
    exec(connection,
         "INSERT INTO scheduled_job_dispatches (id, job_id, label, job_kind, resource_kind,"
         " resource_id, result_json, scheduled_for) VALUES (?, 'pulse-job', 'Davir', 'prompt',"
         " 'pulse', 'refresh', ?, ?)",
         Json::array({dispatch_id, result_json, "2025-01-01T00:00:00.000Z/" + dispatch_id}));
}

void HistoryDb::exec(const std::string& sql, const Json& values) {
    // The qualifier is needed: a plain exec would find this method and not the helper above.
    testing::exec(connection_, sql, values);
}

void HistoryDb::add_chat(const ChatRow& chat) {
    // The session takes the chat's id, and the conversation then refers to it through session_id,
    // the last value bound.
    exec("INSERT INTO sessions (id, kind) VALUES (?, ?)",
         Json::array({chat.id, chat.session_kind}));
    exec("INSERT INTO conversations (id, title, updated_at, pinned_at, folder_id, workspace_path,"
         " session_id) VALUES (?, ?, ?, ?, ?, ?, ?)",
         Json::array({chat.id, chat.title, chat.updated_at, optional_text(chat.pinned_at),
                      optional_text(chat.folder_id), optional_text(chat.workspace_path), chat.id}));
}

void HistoryDb::add_message(const MessageRow& message) {
    // A message becomes a summary through its metadata, which is bound as JSON text and not as an
    // object; other messages get null.
    exec("INSERT INTO messages (id, conversation_id, role, content, metadata, sequence, created_at)"
         " VALUES (?, ?, ?, ?, ?, ?, ?)",
         Json::array(
             {message.id, message.conversation_id, message.role, message.content,
              message.summary ? Json(R"({"messageType":"context_compaction"})") : Json(nullptr),
              message.sequence, message.created_at}));
}

void HistoryDb::add_folder(const std::string& id) {
    exec("INSERT INTO chat_folders (id, name) VALUES (?, ?)", Json::array({id, id}));
}

void HistoryDb::add_pulse_result(const std::string& conversation_id) {
    testing::add_pulse_result(connection_, conversation_id);
}

void HistoryDb::add_pulse_dispatch(const std::string& dispatch_id, const Json& result_json) {
    testing::add_pulse_dispatch(connection_, dispatch_id, result_json);
}

int HistoryDb::total_changes() const {
    // SQLite counts the rows changed since this connection was opened. Two equal readings
    // therefore show that nothing was written through it in between; writes on other connections
    // are not included.
    return sqlite3_total_changes(connection_.raw());
}

} // namespace tarn::semantic::history_search::testing
