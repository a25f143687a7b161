#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/record.hpp"

namespace tarn::turns::queue {

// What the interface attached to a prompt; stored and given back unchanged.
struct TurnQueueItemMetadata {
    std::string kind;
    std::optional<std::string> session_id;
    std::optional<std::string> goal_created_at;
    std::optional<std::string> goal;

    bool operator==(const TurnQueueItemMetadata&) const = default;
};

// One prompt: queued, steering, or handed to a turn.
struct TurnQueueItem {
    std::string id;
    std::string content;
    std::string created_at;
    std::string updated_at;
    std::optional<TurnQueueItemMetadata> metadata;
    // The interface's prepared attachment records, kept as given until the prompt is sent.
    std::optional<std::vector<Json>> attachments;

    bool operator==(const TurnQueueItem&) const = default;
};

enum class TurnInputMode { Queue, Steer, Interrupt };

// One conversation as the interface sees it.
struct TurnQueueSnapshot {
    std::string conversation_id;
    std::optional<std::string> active_turn_id;
    bool is_running = false;
    std::vector<TurnQueueItem> queued;
    std::vector<TurnQueueItem> pending_steers;
    std::uint64_t pending_steer_count = 0;
    bool interrupt_requested = false;

    bool operator==(const TurnQueueSnapshot&) const = default;
};

// The answer to a submission or a promotion.
struct TurnQueueSubmitResult {
    TurnInputMode accepted_mode = TurnInputMode::Queue;
    std::optional<TurnQueueItem> queued_item;
    bool should_abort = false;
    TurnQueueSnapshot snapshot;
};

// Field lists for the record reader; the public codecs below add the rules the generic form lacks.
struct MetadataFields : TurnQueueItemMetadata {};
struct ItemFields : TurnQueueItem {};

} // namespace tarn::turns::queue

namespace tarn::json {

// All four keys are written (absent ones as null); the array form needs exactly four elements.
template <> struct Codec<turns::queue::TurnQueueItemMetadata> {
    static Result<turns::queue::TurnQueueItemMetadata> read(const Json& value);
    static Json write(const turns::queue::TurnQueueItemMetadata& metadata);
};

// "metadata" and "attachments" are left out when the item has none.
template <> struct Codec<turns::queue::TurnQueueItem> {
    static Result<turns::queue::TurnQueueItem> read(const Json& value);
    static Json write(const turns::queue::TurnQueueItem& item);
};

// "queue", "steer" or "interrupt", matched exactly.
template <> struct Codec<turns::queue::TurnInputMode> {
    static Result<turns::queue::TurnInputMode> read(const Json& value);
    static Json write(turns::queue::TurnInputMode mode);
};

} // namespace tarn::json

template <> struct tarn::json::RecordFields<tarn::turns::queue::MetadataFields> {
    using M = tarn::turns::queue::TurnQueueItemMetadata;
    static constexpr auto list =
        std::make_tuple(field("kind", &M::kind), field("sessionId", &M::session_id),
                        field("goalCreatedAt", &M::goal_created_at), field("goal", &M::goal));
};

TARN_JSON_RECORD(tarn::turns::queue::ItemFields, id, content, created_at, updated_at, metadata,
                 attachments);
TARN_JSON_RECORD(tarn::turns::queue::TurnQueueSnapshot, conversation_id, active_turn_id, is_running,
                 queued, pending_steers, pending_steer_count, interrupt_requested);
TARN_JSON_RECORD(tarn::turns::queue::TurnQueueSubmitResult, accepted_mode, queued_item,
                 should_abort, snapshot);
