#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/json/record.hpp"
#include "platform/result.hpp"

namespace tarn::sync {

// A row or a primary key: column name to value.
using SyncRow = std::map<std::string, Json>;

// JSON "upsert" / "delete".
enum class SyncChangeOperation { Upsert, Delete };

// JSON "snapshot" / "delta".
enum class SyncManifestKind { Snapshot, Delta };

// One change of one synchronised record, as exchanged with the interface.
struct SyncRecordChangePayload {
    // The table name, "|" and the pk JSON; used as given, never recomputed.
    std::string record_key;
    std::string table;
    SyncRow pk;
    SyncChangeOperation op = SyncChangeOperation::Upsert;
    std::int64_t row_version = 0;
    std::string changed_at;
    // The portable columns for an upsert; none for a delete.
    std::optional<SyncRow> row;
};

// A manifest of remote changes, applied in list order.
struct SyncApplyPayload {
    SyncManifestKind kind = SyncManifestKind::Delta;
    std::optional<std::int64_t> base_cursor;
    std::vector<SyncRecordChangePayload> changes;
};

struct SyncApplyResult {
    std::uint64_t applied = 0;
    std::uint64_t skipped = 0;
};

std::string_view operation_name(SyncChangeOperation op);
std::string_view manifest_kind_name(SyncManifestKind kind);

} // namespace tarn::sync

namespace tarn::json {

template <> struct Codec<sync::SyncChangeOperation> {
    static Result<sync::SyncChangeOperation> read(const Json& value);
    static Json write(sync::SyncChangeOperation op) {
        return std::string(sync::operation_name(op));
    }
};

template <> struct Codec<sync::SyncManifestKind> {
    static Result<sync::SyncManifestKind> read(const Json& value);
    static Json write(sync::SyncManifestKind kind) {
        return std::string(sync::manifest_kind_name(kind));
    }
};

template <> struct RecordFields<sync::SyncRecordChangePayload> {
    using T = sync::SyncRecordChangePayload;
    static constexpr auto list = std::make_tuple(
        field("recordKey", &T::record_key), field("table", &T::table), field("pk", &T::pk),
        field("op", &T::op), field("rowVersion", &T::row_version),
        field("changedAt", &T::changed_at), field("row", &T::row));
};

template <> struct RecordFields<sync::SyncApplyPayload> {
    using T = sync::SyncApplyPayload;
    static constexpr auto list =
        std::make_tuple(field("kind", &T::kind), field("baseCursor", &T::base_cursor),
                        field("changes", &T::changes));
};

template <> struct RecordFields<sync::SyncApplyResult> {
    using T = sync::SyncApplyResult;
    static constexpr auto list =
        std::make_tuple(field("applied", &T::applied), field("skipped", &T::skipped));
};

} // namespace tarn::json
