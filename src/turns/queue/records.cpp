#include "turns/queue/records.hpp"
#include "platform/try.hpp"

namespace tarn::json {

using turns::queue::ItemFields;
using turns::queue::MetadataFields;
using turns::queue::TurnInputMode;
using turns::queue::TurnQueueItem;
using turns::queue::TurnQueueItemMetadata;

Result<TurnQueueItemMetadata> Codec<TurnQueueItemMetadata>::read(const Json& value) {
    if (value.is_array() && value.size() != 4) {
        return fail(fmt::format("invalid length {}, expected 4 elements", value.size()));
    }
    TARN_TRY(fields, json::read<MetadataFields>(value));
    return TurnQueueItemMetadata(std::move(fields));
}

Json Codec<TurnQueueItemMetadata>::write(const TurnQueueItemMetadata& metadata) {
    return json::write(MetadataFields{metadata});
}

Result<TurnQueueItem> Codec<TurnQueueItem>::read(const Json& value) {
    TARN_TRY(fields, json::read<ItemFields>(value));
    return TurnQueueItem(std::move(fields));
}

Json Codec<TurnQueueItem>::write(const TurnQueueItem& item) {
    Json object = json::write(ItemFields{item});
    if (!item.metadata) {
        object.erase("metadata");
    }
    if (!item.attachments) {
        object.erase("attachments");
    }
    return object;
}

Result<TurnInputMode> Codec<TurnInputMode>::read(const Json& value) {
    if (!value.is_string()) {
        return fail(mismatch(value, "a turn input mode"));
    }
    const auto& text = value.get_ref<const std::string&>();
    if (text == "queue") {
        return TurnInputMode::Queue;
    }
    if (text == "steer") {
        return TurnInputMode::Steer;
    }
    if (text == "interrupt") {
        return TurnInputMode::Interrupt;
    }
    return fail(
        fmt::format("unknown variant `{}`, expected one of `queue`, `steer`, `interrupt`", text));
}

Json Codec<TurnInputMode>::write(TurnInputMode mode) {
    switch (mode) {
    case TurnInputMode::Steer:
        return "steer";
    case TurnInputMode::Interrupt:
        return "interrupt";
    case TurnInputMode::Queue:
        break;
    }
    return "queue";
}

} // namespace tarn::json
