#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/json/record.hpp"

namespace tarn::turns::checkpoints {

// One captured path of a turn, as it was before the turn first touched it.
struct CheckpointEntry {
    std::string path; // exactly as the caller passed it
    bool existed = false;
    std::optional<std::string> blob; // file name of the copy in `blobs`
    bool skipped_too_large = false;
    // The workspace the path was held to when captured; a restore holds it to the same one.
    std::optional<std::string> workspace_root;

    bool operator==(const CheckpointEntry&) const = default;
};

struct CheckpointIndex {
    std::vector<CheckpointEntry> entries; // in order of first capture
    // When an undo put the entries back (RFC 3339, UTC); a turn is undone once.
    std::optional<std::string> restored_at;
};

struct RestoreTurnCheckpointResult {
    std::vector<std::string> restored;
    std::vector<std::string> deleted;
    std::vector<std::string> skipped;

    bool operator==(const RestoreTurnCheckpointResult&) const = default;
};

struct EntryFields : CheckpointEntry {};
struct IndexFields : CheckpointIndex {};

} // namespace tarn::turns::checkpoints

namespace tarn::json {

// `blob` is written as null when absent; `workspace_root` is left out when absent.
template <> struct Codec<turns::checkpoints::CheckpointEntry> {
    static Result<turns::checkpoints::CheckpointEntry> read(const Json& value);
    static Json write(const turns::checkpoints::CheckpointEntry& entry);
};

// `restored_at` is left out until the turn is undone, so an index reads the same in older
// versions, which ignore the key.
template <> struct Codec<turns::checkpoints::CheckpointIndex> {
    static Result<turns::checkpoints::CheckpointIndex> read(const Json& value);
    static Json write(const turns::checkpoints::CheckpointIndex& index);
};

} // namespace tarn::json

TARN_JSON_RECORD(tarn::turns::checkpoints::EntryFields, path, existed, blob, skipped_too_large,
                 workspace_root);
TARN_JSON_RECORD(tarn::turns::checkpoints::IndexFields, entries, restored_at);
TARN_JSON_RECORD(tarn::turns::checkpoints::RestoreTurnCheckpointResult, restored, deleted, skipped);
