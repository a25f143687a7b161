#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "channels/whatsapp_backend/snapshot_pool.hpp"
#include "channels/whatsapp_backend/state.hpp"
#include "database/write_gate/sync_runtime.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/sqlite/connection.hpp"
#include "platform/whatsapp/store.hpp"

// The two session tables and the only statements that read or write them.
namespace tarn::channels::whatsapp_backend {

using platform::whatsapp::StoreError;
using platform::whatsapp::StoreResult;

inline constexpr std::string_view kSnapshotsTable = "whatsapp_session_snapshots";
inline constexpr std::string_view kDebugSnapshotsTable = "whatsapp_session_debug_snapshots";
inline constexpr std::string_view kSnapshotColumn = "snapshot_blob";

// Creates the file's folder (an I/O error) and opens the file with foreign keys, WAL and a
// 5-second busy time-out (a database error).
StoreResult<std::shared_ptr<SnapshotPool>> open_snapshot_pool(const std::filesystem::path& file);

// Drops `table` when it exists without `column`.
StoreResult<> reset_table_if_legacy(platform::sqlite::Connection& connection,
                                    std::string_view table, std::string_view column);
// Resets tables of an old layout, then creates the missing ones. The caller holds the write gate.
StoreResult<> ensure_schema(platform::sqlite::Connection& connection);

// The channel's stored (sealed) blob; none without a row.
StoreResult<std::optional<Bytes>> load_snapshot_blob(platform::sqlite::Connection& connection,
                                                     std::string_view channel_id);

// Inserts or replaces the channel's row. The caller holds the write gate.
StoreResult<> upsert_snapshot(platform::sqlite::Connection& connection, std::string_view channel_id,
                              const Bytes& blob);
// Appends a labelled copy ("snapshot" when `label` is empty). The caller holds the write gate.
StoreResult<> insert_debug_snapshot(platform::sqlite::Connection& connection,
                                    std::string_view channel_id, std::string_view label,
                                    const Bytes& blob, const std::optional<Bytes>& extra);
// Deletes the channel's labelled copies. The caller holds the write gate.
StoreResult<> delete_debug_snapshots(platform::sqlite::Connection& connection,
                                     std::string_view channel_id);
// Deletes the channel's row and its labelled copies. The caller holds the write gate.
StoreResult<> delete_snapshot_rows(platform::sqlite::Connection& connection,
                                   std::string_view channel_id);

// A channel's session as it starts: the pool opened, the tables prepared and the row read under
// the write gate, which is released on every path, then opened with the channel's key from the
// keychain. A row that does not open or decode is a serialization error and stays stored.
struct OpenedSession {
    std::shared_ptr<SnapshotPool> pool;
    PersistedBackendSnapshot snapshot;
    // None while the channel has no stored row.
    std::optional<std::string> key;
};
boost::asio::awaitable<StoreResult<OpenedSession>>
open_session(platform::runtime::Runtime& runtime, std::filesystem::path file,
             std::shared_ptr<database::write_gate::SyncRuntimeState> sync, std::string channel_id);

} // namespace tarn::channels::whatsapp_backend
