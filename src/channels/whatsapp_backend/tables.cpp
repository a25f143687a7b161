#include "channels/whatsapp_backend/tables.hpp"

#include <system_error>

#include <fmt/format.h>

#include "channels/database.hpp"
#include "channels/whatsapp_backend/sealed_snapshot.hpp"
#include "channels/whatsapp_backend/session_key.hpp"
#include "platform/sqlite/values.hpp"

namespace tarn::channels::whatsapp_backend {

namespace {

namespace sqlite = platform::sqlite;

constexpr std::string_view kCreateSnapshots = R"(
CREATE TABLE IF NOT EXISTS whatsapp_session_snapshots (
    channel_id TEXT PRIMARY KEY,
    snapshot_blob BLOB NOT NULL,
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
)
)";

constexpr std::string_view kCreateDebugSnapshots = R"(
CREATE TABLE IF NOT EXISTS whatsapp_session_debug_snapshots (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    channel_id TEXT NOT NULL,
    name TEXT NOT NULL,
    snapshot_blob BLOB NOT NULL,
    extra_content BLOB,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
)
)";

constexpr std::string_view kLoad =
    "SELECT snapshot_blob FROM whatsapp_session_snapshots WHERE channel_id = ?";

constexpr std::string_view kUpsert = R"(
        INSERT INTO whatsapp_session_snapshots (channel_id, snapshot_blob, updated_at)
        VALUES (?, ?, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
        ON CONFLICT(channel_id) DO UPDATE SET
            snapshot_blob = excluded.snapshot_blob,
            updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
        )";

constexpr std::string_view kDelete = "DELETE FROM whatsapp_session_snapshots WHERE channel_id = ?";
constexpr std::string_view kDebugDelete =
    "DELETE FROM whatsapp_session_debug_snapshots WHERE channel_id = ?";

constexpr std::string_view kDebugInsert = R"(
        INSERT INTO whatsapp_session_debug_snapshots (
            channel_id,
            name,
            snapshot_blob,
            extra_content,
            created_at
        )
        VALUES (?, ?, ?, ?, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
        )";

std::unexpected<StoreError> database_error(std::string message) {
    return std::unexpected(StoreError{StoreError::Kind::Database, std::move(message)});
}

StoreResult<> run(sqlite::Connection& connection, std::string_view sql) {
    if (auto ran = connection.execute_script(sql); !ran) {
        return database_error(std::move(ran.error()));
    }
    return {};
}

// Binds text and blobs by position and runs the statement to its end.
StoreResult<> write(sqlite::Connection& connection, std::string_view sql,
                    std::string_view channel_id, std::optional<std::string_view> label,
                    const Bytes& blob, const std::optional<Bytes>* extra) {
    auto statement = connection.prepare(sql);
    if (!statement) {
        return database_error(std::move(statement.error()));
    }
    int index = 1;
    Status bound = statement->bind_text(index++, channel_id);
    if (bound && label) {
        bound = statement->bind_text(index++, *label);
    }
    if (bound) {
        bound = statement->bind_blob(index++, blob);
    }
    if (bound && extra != nullptr) {
        bound = *extra ? statement->bind_blob(index, **extra) : statement->bind_null(index);
    }
    if (bound) {
        bound = sqlite::run_to_end(*statement);
    }
    if (!bound) {
        return database_error(std::move(bound.error()));
    }
    return {};
}

} // namespace

StoreResult<std::shared_ptr<SnapshotPool>> open_snapshot_pool(const std::filesystem::path& file) {
    if (file.has_parent_path()) {
        std::error_code error;
        std::filesystem::create_directories(file.parent_path(), error);
        if (error) {
            return std::unexpected(StoreError{StoreError::Kind::Io, error.message()});
        }
    }
    auto connection = open_channel_database(file);
    if (!connection) {
        return database_error(std::move(connection.error()));
    }
    return std::make_shared<SnapshotPool>(file, std::move(*connection));
}

StoreResult<> reset_table_if_legacy(sqlite::Connection& connection, std::string_view table,
                                    std::string_view column) {
    bool exists = false;
    bool current = false;
    auto listed = sqlite::for_each_row(connection, fmt::format("PRAGMA table_info({})", table), {},
                                       {}, [&](const sqlite::RowReader& row) -> Status {
                                           exists = true;
                                           current = current || row.text("name") == column;
                                           return {};
                                       });
    if (!listed) {
        return database_error(std::move(listed.error()));
    }
    if (!exists || current) {
        return {};
    }
    return run(connection, fmt::format("DROP TABLE IF EXISTS {}", table));
}

StoreResult<> ensure_schema(sqlite::Connection& connection) {
    for (const auto table : {kSnapshotsTable, kDebugSnapshotsTable}) {
        if (auto reset = reset_table_if_legacy(connection, table, kSnapshotColumn); !reset) {
            return reset;
        }
    }
    if (auto created = run(connection, kCreateSnapshots); !created) {
        return created;
    }
    return run(connection, kCreateDebugSnapshots);
}

StoreResult<std::optional<Bytes>> load_snapshot_blob(sqlite::Connection& connection,
                                                     std::string_view channel_id) {
    auto statement = connection.prepare(kLoad);
    if (!statement) {
        return database_error(std::move(statement.error()));
    }
    if (auto bound = statement->bind_text(1, channel_id); !bound) {
        return database_error(std::move(bound.error()));
    }
    auto row = statement->step();
    if (!row) {
        return database_error(std::move(row.error()));
    }
    if (!*row) {
        return std::nullopt;
    }
    if (statement->column_type(0) != SQLITE_BLOB && statement->column_type(0) != SQLITE_TEXT) {
        return database_error("snapshot_blob is not a blob");
    }
    const auto blob = statement->column_blob(0);
    return Bytes(blob.begin(), blob.end());
}

StoreResult<> upsert_snapshot(sqlite::Connection& connection, std::string_view channel_id,
                              const Bytes& blob) {
    return write(connection, kUpsert, channel_id, std::nullopt, blob, nullptr);
}

StoreResult<> insert_debug_snapshot(sqlite::Connection& connection, std::string_view channel_id,
                                    std::string_view label, const Bytes& blob,
                                    const std::optional<Bytes>& extra) {
    const std::string_view name = label.empty() ? std::string_view("snapshot") : label;
    return write(connection, kDebugInsert, channel_id, name, blob, &extra);
}

namespace {

StoreResult<> delete_rows(sqlite::Connection& connection, std::string_view sql,
                          std::string_view channel_id) {
    auto statement = connection.prepare(sql);
    if (!statement) {
        return database_error(std::move(statement.error()));
    }
    Status done = statement->bind_text(1, channel_id);
    if (done) {
        done = sqlite::run_to_end(*statement);
    }
    if (!done) {
        return database_error(std::move(done.error()));
    }
    return {};
}

} // namespace

StoreResult<> delete_debug_snapshots(sqlite::Connection& connection, std::string_view channel_id) {
    return delete_rows(connection, kDebugDelete, channel_id);
}

StoreResult<> delete_snapshot_rows(sqlite::Connection& connection, std::string_view channel_id) {
    if (auto deleted = delete_rows(connection, kDelete, channel_id); !deleted) {
        return deleted;
    }
    return delete_debug_snapshots(connection, channel_id);
}

boost::asio::awaitable<StoreResult<OpenedSession>>
open_session(platform::runtime::Runtime& runtime, std::filesystem::path file,
             std::shared_ptr<database::write_gate::SyncRuntimeState> sync, std::string channel_id) {
    auto pool = co_await runtime.run_blocking([&] { return open_snapshot_pool(file); });
    if (!pool) {
        co_return std::unexpected(std::move(pool.error()));
    }
    auto guard = co_await sync->acquire_db_write();
    SnapshotPool& opened = **pool;
    auto loaded = co_await runtime.run_blocking([&] {
        return opened.with_connection(
            [&](sqlite::Connection& connection) -> StoreResult<std::optional<Bytes>> {
                if (auto schema = ensure_schema(connection); !schema) {
                    return std::unexpected(std::move(schema.error()));
                }
                return load_snapshot_blob(connection, channel_id);
            });
    });
    { auto released = std::move(guard); }
    if (!loaded) {
        co_return std::unexpected(std::move(loaded.error()));
    }
    if (!*loaded) {
        co_return OpenedSession{std::move(*pool), {}, std::nullopt};
    }
    auto key = co_await read_session_key(runtime, channel_id);
    if (!key) {
        co_return std::unexpected(std::move(key.error()));
    }
    auto snapshot = open_sealed_snapshot(**loaded, *key, channel_id);
    if (!snapshot) {
        co_return std::unexpected(std::move(snapshot.error()));
    }
    co_return OpenedSession{std::move(*pool), std::move(*snapshot), std::move(*key)};
}

} // namespace tarn::channels::whatsapp_backend
