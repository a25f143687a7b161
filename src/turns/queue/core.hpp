#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"
#include "turns/queue/records.hpp"
#include "turns/queue/timestamp.hpp"

namespace tarn::turns::queue {

// The most one prompt may hold: its content, metadata and attachment records as compact JSON.
inline constexpr std::size_t kMaxQueueItemBytes = 1024 * 1024;

// One conversation's prompts and turn.
struct ConversationTurnState {
    std::deque<TurnQueueItem> queued;         // front first
    std::deque<TurnQueueItem> pending_steers; // oldest first
    std::optional<std::string> active_turn_id;
    std::optional<TurnQueueItem> interrupt_item;
};

// The saved form: only the two lists, and only when not empty.
struct PersistedTurnQueues {
    std::uint32_t version = 1;
    std::map<std::string, std::vector<TurnQueueItem>> queues;
    std::map<std::string, std::vector<TurnQueueItem>> pending_steers;
};

struct DrainedSteers {
    std::vector<TurnQueueItem> items; // oldest first
    TurnQueueSnapshot snapshot;
};

// The in-memory queues of every conversation. Plain data: no lock, no input or output; the
// manager applies changes to a copy and swaps it in. Ids are compared byte for byte.
class TurnQueueCore {
public:
    explicit TurnQueueCore(Clock clock = std::chrono::system_clock::now);

    // The conversation's state, created empty when missing.
    ConversationTurnState& state_mut(const std::string& conversation_id);
    // The conversation's state, or null when it has none.
    const ConversationTurnState* find(const std::string& conversation_id) const;

    // A core with the same clock and a copy of this conversation's state alone.
    TurnQueueCore part(const std::string& conversation_id) const;
    // Takes the conversation's state from `part`, when it has one.
    void adopt(const std::string& conversation_id, TurnQueueCore&& part);

    // An empty attachment list counts as none. A prompt over kMaxQueueItemBytes is refused.
    Result<TurnQueueSubmitResult>
    submit_with_metadata(const std::string& conversation_id, std::string_view content,
                         TurnInputMode mode, std::optional<TurnQueueItemMetadata> metadata,
                         std::optional<std::vector<Json>> attachments = std::nullopt);
    Result<TurnQueueSubmitResult> promote_queued(const std::string& conversation_id,
                                                 const std::string& item_id, TurnInputMode mode);
    Result<TurnQueueSnapshot> update_queued(const std::string& conversation_id,
                                            const std::string& item_id, std::string_view content);
    Result<TurnQueueSnapshot> delete_queued(const std::string& conversation_id,
                                            const std::string& item_id);
    TurnQueueSnapshot ack_queued(const std::string& conversation_id, const std::string& item_id);
    TurnQueueSnapshot cancel_steer(const std::string& conversation_id, const std::string& item_id);
    DrainedSteers drain_steers(const std::string& conversation_id, const std::string& turn_id);
    Result<TurnQueueSnapshot> begin_turn(const std::string& conversation_id,
                                         const std::string& turn_id);
    TurnQueueSnapshot finish_turn(const std::string& conversation_id, const std::string& turn_id);

    // The reading operations never create state.
    std::optional<TurnQueueItem> peek(const std::string& conversation_id) const;
    TurnQueueSnapshot snapshot(const std::string& conversation_id) const;
    // Every conversation that has state, empty ones included, by id in byte order.
    std::vector<TurnQueueSnapshot> snapshots() const;

    PersistedTurnQueues persisted() const;
    // Saved steers go to the front of their conversation's queue; no turn runs afterwards.
    static TurnQueueCore from_persisted(PersistedTurnQueues saved,
                                        Clock clock = std::chrono::system_clock::now);

private:
    TurnQueueItem new_item(std::string content, std::optional<TurnQueueItemMetadata> metadata,
                           std::optional<std::vector<Json>> attachments);
    std::string now() const;

    Clock clock_;
    std::map<std::string, ConversationTurnState> conversations_;
};

// Content trimmed of Unicode white space at both ends; "Prompt cannot be empty." when nothing is
// left.
Result<std::string> normalize_content(std::string_view content);

} // namespace tarn::turns::queue
