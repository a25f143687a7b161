#include "turns/checkpoints/records.hpp"
#include "platform/try.hpp"

namespace tarn::json {

using turns::checkpoints::CheckpointEntry;
using turns::checkpoints::EntryFields;

Result<CheckpointEntry> Codec<CheckpointEntry>::read(const Json& value) {
    TARN_TRY(fields, json::read<EntryFields>(value));
    return CheckpointEntry(std::move(fields));
}

Json Codec<CheckpointEntry>::write(const CheckpointEntry& entry) {
    Json object = json::write(EntryFields{entry});
    if (!entry.workspace_root) {
        object.erase("workspace_root");
    }
    return object;
}

} // namespace tarn::json
