#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <variant>

#include "turns/queue/core.hpp"

namespace tarn::turns::queue {

inline constexpr const char* kChangeLogFileName = "prompt_queues.log";

// One entry of a changed list: the item at that position of the conversation's saved items before
// the change (its queue, then its steers), or an item that is new or differs from every one
// before. A line writes positions one after another as their run, [first, last].
using ChangedEntry = std::variant<std::size_t, TurnQueueItem>;

// What one change left of a conversation's saved lists.
struct ConversationChange {
    std::string conversation;
    std::vector<ChangedEntry> queued;
    std::vector<ChangedEntry> pending_steers;
};

// The change from `before` (null when the conversation had no state) to `after`; none when the
// saved lists did not change.
std::optional<ConversationChange> change_between(const std::string& conversation_id,
                                                 const ConversationTurnState* before,
                                                 const ConversationTurnState& after);

// The first line of a log: the SHA-256 of the store file text its changes follow.
std::string render_log_header(std::string_view store_text);
// One change as one line of compact JSON. Fails only on text that is not valid UTF-8.
Result<std::string> render_change(const ConversationChange& change);

struct ReplayedLog {
    std::size_t applied = 0;
    // The log follows another store file text: a compaction ended before it replaced the log.
    bool stale = false;
    // A last line without its line break: a write cut short, never acknowledged.
    bool torn_tail = false;
    // Why a complete line could not be applied; the lines from there on are left out.
    std::optional<std::string> damage;
};

// Applies the log's changes to `saved`, the store read from `store_text`, in order; a log that
// follows another text changes nothing.
ReplayedLog replay_change_log(std::string_view log_text, std::string_view store_text,
                              PersistedTurnQueues& saved);

} // namespace tarn::turns::queue
