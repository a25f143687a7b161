/*
 * Builds the changes and manifests that tests apply, from short JSON texts.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sync/types.hpp"

namespace tarn::sync::manifests {

// A remote upsert of `table` with the key and row given as JSON texts.
inline SyncRecordChangePayload upsert(const std::string& table, const std::string& pk,
                                      const std::string& row, std::int64_t version = 1) {
    // The key text goes into the record key exactly as given: channels and {"id":"b"} make
    // channels|{"id":"b"}. A test that compares keys with captured ones must therefore write the
    // JSON the same way, without extra spaces.
    return {
        .record_key = table + "|" + pk,
        .table = table,
        .pk = *json::read<SyncRow>(Json::parse(pk)),
        .op = SyncChangeOperation::Upsert,
        .row_version = version,
        .changed_at = "2030-01-01T00:00:00.000Z",
        .row = *json::read<SyncRow>(Json::parse(row)),
    };
}

// Goes through upsert so that both build the key alike, then drops the placeholder row, as a
// delete carries none.
inline SyncRecordChangePayload remove(const std::string& table, const std::string& pk,
                                      std::int64_t version = 1) {
    auto change = upsert(table, pk, "{}", version);
    change.op = SyncChangeOperation::Delete;
    change.row.reset();
    return change;
}

inline SyncApplyPayload delta(std::vector<SyncRecordChangePayload> changes,
                              std::optional<std::int64_t> base_cursor = std::nullopt) {
    return {SyncManifestKind::Delta, base_cursor, std::move(changes)};
}

inline SyncApplyPayload snapshot(std::vector<SyncRecordChangePayload> changes) {
    return {SyncManifestKind::Snapshot, std::nullopt, std::move(changes)};
}

} // namespace tarn::sync::manifests
