#include "sync_test_db.hpp"

#include <algorithm>
#include <stdexcept>

#include "database/app_db.hpp"
#include "database/sessions/openers.hpp"
#include "selected_rows.hpp"
#include "sync/capture/capture.hpp"
#include "sync/connection.hpp"

namespace tarn::testing {

SyncTestDb::SyncTestDb() : dir_("tarn-sync"), file_(dir_.path() / "vesk-tarn.db") {
    auto prepared = database::app_db_prepare(file_, false, sync::capture::rebuild_sync_capture);
    if (!prepared) {
        throw std::runtime_error("app_db_prepare failed: " + prepared.error());
    }
}

platform::sqlite::Connection SyncTestDb::connect() const {
    auto connection =
        database::sessions::open_sqlite_connection(file_, sync::sync_connection_options());
    if (!connection) {
        throw std::runtime_error(connection.error());
    }
    return std::move(*connection);
}

void exec(platform::sqlite::Connection& connection, std::string_view sql) {
    if (auto done = connection.execute_script(sql); !done) {
        throw std::runtime_error(std::string(sql) + ": " + done.error());
    }
}

Json rows(platform::sqlite::Connection& connection, std::string_view sql) {
    auto selected = select_text(connection, sql);
    if (!selected) {
        throw std::runtime_error(std::string(sql) + ": " + selected.error());
    }
    return Json::parse(*selected);
}

Json scalar(platform::sqlite::Connection& connection, std::string_view sql) {
    auto statement = connection.prepare(sql);
    if (!statement) {
        throw std::runtime_error(std::string(sql) + ": " + statement.error());
    }
    auto row = statement->step();
    if (!row || !*row) {
        throw std::runtime_error(std::string(sql) + ": no row");
    }
    switch (statement->column_type(0)) {
    case SQLITE_INTEGER:
        return statement->column_int64(0);
    case SQLITE_NULL:
        return nullptr;
    default:
        return std::string(statement->column_text(0));
    }
}

Json dump_tables(platform::sqlite::Connection& connection) {
    Json dump = Json::object();
    auto tables = rows(connection, "SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                   "name NOT LIKE 'sqlite_%' ORDER BY name");
    for (const auto& table : tables) {
        const auto name = table["name"].get<std::string>();
        auto content = rows(connection, "SELECT * FROM \"" + name + "\"");
        std::sort(content.begin(), content.end(),
                  [](const Json& a, const Json& b) { return a.dump() < b.dump(); });
        dump[name] = std::move(content);
    }
    return dump;
}

} // namespace tarn::testing
