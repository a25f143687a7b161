/*
 * Converts checkpoint entries and indexes to and from JSON. Each goes through a derived fields
 * type that has a plain record codec, and writing then drops one optional key when it is empty.
 */
#include "turns/checkpoints/records.hpp"

#include <optional>

#include "platform/try.hpp"

namespace tarn::json {

using turns::checkpoints::CheckpointEntry;
using turns::checkpoints::CheckpointIndex;
using turns::checkpoints::EntryFields;
using turns::checkpoints::IndexFields;

namespace {

// Writes `fields` as their record, leaving `key` out when it holds no value.
template <class Fields, class Value>
Json write_without_empty(const Fields& fields, const std::optional<Value>& value, const char* key) {
    Json object = json::write(fields);
    // The record has already written the key, so it is removed afterwards.
    if (!value) {
        object.erase(key);
    }
    return object;
}

} // namespace

Result<CheckpointEntry> Codec<CheckpointEntry>::read(const Json& value) {
    TARN_TRY(fields, json::read<EntryFields>(value));
    return CheckpointEntry(std::move(fields));
}

Json Codec<CheckpointEntry>::write(const CheckpointEntry& entry) {
    // Writing `entry` itself would select this same codec again and never end; the derived type
    // selects the record codec. Only `workspace_root` is dropped, so an empty `blob` stays in.
    return write_without_empty(EntryFields{entry}, entry.workspace_root, "workspace_root");
}

Result<CheckpointIndex> Codec<CheckpointIndex>::read(const Json& value) {
    TARN_TRY(fields, json::read<IndexFields>(value));
    return CheckpointIndex(std::move(fields));
}

Json Codec<CheckpointIndex>::write(const CheckpointIndex& index) {
    return write_without_empty(IndexFields{index}, index.restored_at, "restored_at");
}

} // namespace tarn::json
