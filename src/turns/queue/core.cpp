/*
 * Holds the rules for prompts waiting in each conversation and for the turn that may be running
 * there. A prompt enters through submission and lands in the queue or, while a turn runs, among
 * that turn's steers; beginning, draining and finishing a turn then move or clear those lists.
 * Changing operations work on the state in place and answer with a snapshot taken afterwards. They
 * check what can fail before touching existing prompts, and the lists can be saved and rebuilt
 * without the running turn.
 */
#include "turns/queue/core.hpp"

#include <algorithm>

#include "platform/log/utc_time.hpp"
#include "platform/random/uuid.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::turns::queue {

namespace {

// Shared by promoting, updating and deleting, so the three report a missing item in the same
// words.
constexpr const char* kNotFound = "Queued prompt was not found.";

// Every queued prompt is written again at each compaction of the store, so one huge prompt would
// slow every start down.
Status check_item_size(const TurnQueueItem& item) {
    // The dump is compact and leaves non-ASCII text unescaped, so the size counts UTF-8 bytes: "é"
    // adds two, not the six of an escape. The replace handler substitutes invalid bytes where the
    // default one would throw.
    const std::string text = json::write(item).dump(-1, ' ', false, Json::error_handler_t::replace);
    // A record of exactly 1,048,576 bytes still passes; one byte more is refused.
    if (text.size() > kMaxQueueItemBytes) {
        return fail("Prompt is too large to queue: at most 1 MiB with its attachments.");
    }
    return {};
}

// Copies both lists, so the snapshot stays valid whatever happens to the state later. The
// interrupt item is reduced to a flag.
TurnQueueSnapshot snapshot_of(const std::string& conversation_id,
                              const ConversationTurnState& state) {
    TurnQueueSnapshot snapshot;
    snapshot.conversation_id = conversation_id;
    snapshot.active_turn_id = state.active_turn_id;
    snapshot.is_running = state.active_turn_id.has_value();
    snapshot.queued.assign(state.queued.begin(), state.queued.end());
    snapshot.pending_steers.assign(state.pending_steers.begin(), state.pending_steers.end());
    snapshot.pending_steer_count = state.pending_steers.size();
    snapshot.interrupt_requested = state.interrupt_item.has_value();
    return snapshot;
}

auto first_with_id(std::deque<TurnQueueItem>& items, const std::string& item_id) {
    return std::find_if(items.begin(), items.end(),
                        [&](const TurnQueueItem& item) { return item.id == item_id; });
}

// Returns how many items went, which lets delete_queued tell an unknown id from a removal.
std::size_t remove_with_id(std::deque<TurnQueueItem>& items, const std::string& item_id) {
    return std::erase_if(items, [&](const TurnQueueItem& item) { return item.id == item_id; });
}

} // namespace

Result<std::string> normalize_content(std::string_view content) {
    const auto trimmed = platform::text::trim_unicode_whitespace(content);
    // Checked after trimming, so a prompt of nothing but spaces is refused, while "  hi " becomes
    // "hi".
    if (trimmed.empty()) {
        return fail("Prompt cannot be empty.");
    }
    return std::string(trimmed);
}

TurnQueueCore::TurnQueueCore(Clock clock) : clock_(std::move(clock)) {}

std::string TurnQueueCore::now() const {
    return platform::log::format_utc_offset(clock_());
}

TurnQueueItem TurnQueueCore::new_item(std::string content,
                                      std::optional<TurnQueueItemMetadata> metadata,
                                      std::optional<std::vector<Json>> attachments) {
    TurnQueueItem item;
    item.id = platform::random::new_uuid_v4();
    item.content = std::move(content);
    item.created_at = now();
    // Both times start equal; updated_at moves on when the item is edited or promoted.
    item.updated_at = item.created_at;
    item.metadata = std::move(metadata);
    if (attachments && !attachments->empty()) {
        item.attachments = std::move(attachments);
    }
    return item;
}

// Inserts an empty state for an unknown id. References into a std::map survive later insertions,
// so the returned one stays good while its entry exists.
ConversationTurnState& TurnQueueCore::state_mut(const std::string& conversation_id) {
    return conversations_[conversation_id];
}

// Looks up without inserting, which keeps it usable on a const core and lets callers tell "no
// state" from "empty state".
const ConversationTurnState* TurnQueueCore::find(const std::string& conversation_id) const {
    const auto found = conversations_.find(conversation_id);
    return found == conversations_.end() ? nullptr : &found->second;
}

// The copy is independent: an operation may fail halfway on it without the original noticing. An
// unknown conversation gives a core with no state at all.
TurnQueueCore TurnQueueCore::part(const std::string& conversation_id) const {
    TurnQueueCore part(clock_);
    if (const auto* state = find(conversation_id)) {
        part.conversations_.emplace(conversation_id, *state);
    }
    return part;
}

void TurnQueueCore::adopt(const std::string& conversation_id, TurnQueueCore&& part) {
    const auto found = part.conversations_.find(conversation_id);
    // When the part has no state for this conversation, the current one is kept rather than
    // replaced by an empty one.
    if (found != part.conversations_.end()) {
        conversations_[conversation_id] = std::move(found->second);
    }
}

Result<TurnQueueSubmitResult>
TurnQueueCore::submit_with_metadata(const std::string& conversation_id, std::string_view content,
                                    TurnInputMode mode,
                                    std::optional<TurnQueueItemMetadata> metadata,
                                    std::optional<std::vector<Json>> attachments) {
    TARN_TRY(normalized, normalize_content(content));
    TurnQueueItem item =
        new_item(std::move(normalized), std::move(metadata), std::move(attachments));
    // Content and size are checked before state_mut, so a refused prompt neither changes a list
    // nor creates a state.
    TARN_CHECK(check_item_size(item));
    auto& state = state_mut(conversation_id);
    TurnQueueSubmitResult result;
    if (mode == TurnInputMode::Interrupt) {
        // An interrupt goes ahead of everything queued and is remembered as interrupt_item as
        // well. The item is copied twice first and moved into the result last, because a move
        // leaves it unusable for the copies.
        state.queued.push_front(item);
        state.interrupt_item = item;
        result.accepted_mode = TurnInputMode::Interrupt;
        result.queued_item = std::move(item);
        result.should_abort = true;
    } else if (mode == TurnInputMode::Steer && state.active_turn_id) {
        // A steer belongs to the running turn, so it stays out of the queue and the result carries
        // no queued_item.
        state.pending_steers.push_back(std::move(item));
        result.accepted_mode = TurnInputMode::Steer;
    } else {
        // Also reached by a steer when no turn is running: it is queued like any other prompt, and
        // accepted_mode says Queue so that the caller can see the difference.
        state.queued.push_back(item);
        result.accepted_mode = TurnInputMode::Queue;
        result.queued_item = std::move(item);
    }
    result.snapshot = snapshot_of(conversation_id, state);
    return result;
}

Result<TurnQueueSubmitResult> TurnQueueCore::promote_queued(const std::string& conversation_id,
                                                            const std::string& item_id,
                                                            TurnInputMode mode) {
    // Refused before state_mut, so this answer does not depend on whether the conversation or the
    // item exists.
    if (mode == TurnInputMode::Queue) {
        return fail("Queued prompts are already queued.");
    }
    auto& state = state_mut(conversation_id);
    const auto found = first_with_id(state.queued, item_id);
    if (found == state.queued.end()) {
        return fail(kNotFound);
    }
    // Must come before the item is moved out, or the failure would leave a hollow entry in the
    // queue.
    if (mode == TurnInputMode::Steer && !state.active_turn_id) {
        return fail("Nothing is running to steer.");
    }
    // Moved out before the erase, which destroys the element and invalidates the iterator. The id
    // and created_at stay the same, so callers can go on naming the item as before.
    TurnQueueItem item = std::move(*found);
    state.queued.erase(found);
    item.updated_at = now();
    TurnQueueSubmitResult result;
    result.accepted_mode = mode;
    if (mode == TurnInputMode::Interrupt) {
        // With A, B, C queued, interrupting with C leaves C, A, B.
        state.queued.push_front(item);
        state.interrupt_item = std::move(item);
        result.should_abort = true;
    } else {
        state.pending_steers.push_back(std::move(item));
    }
    result.snapshot = snapshot_of(conversation_id, state);
    return result;
}

Result<TurnQueueSnapshot> TurnQueueCore::update_queued(const std::string& conversation_id,
                                                       const std::string& item_id,
                                                       std::string_view content) {
    TARN_TRY(normalized, normalize_content(content));
    auto& state = state_mut(conversation_id);
    const auto found = first_with_id(state.queued, item_id);
    if (found == state.queued.end()) {
        return fail(kNotFound);
    }
    // The edit is made on a copy, so text that turns out too large leaves the queued prompt as it
    // was.
    TurnQueueItem changed = *found;
    changed.content = std::move(normalized);
    TARN_CHECK(check_item_size(changed));
    *found = std::move(changed);
    // Stamped once the edit has been accepted; a refused one keeps the old time.
    found->updated_at = now();
    return snapshot_of(conversation_id, state);
}

// Searches the queue alone: a pending steer's id counts as not found here and is removed by
// cancel_steer instead.
Result<TurnQueueSnapshot> TurnQueueCore::delete_queued(const std::string& conversation_id,
                                                       const std::string& item_id) {
    auto& state = state_mut(conversation_id);
    if (remove_with_id(state.queued, item_id) == 0) {
        return fail(kNotFound);
    }
    return snapshot_of(conversation_id, state);
}

// Unlike delete_queued, an unknown id is no error, so acknowledging the same item twice gives the
// same queue as doing it once.
TurnQueueSnapshot TurnQueueCore::ack_queued(const std::string& conversation_id,
                                            const std::string& item_id) {
    auto& state = state_mut(conversation_id);
    remove_with_id(state.queued, item_id);
    return snapshot_of(conversation_id, state);
}

// A steer that was already drained or cancelled is simply not found, and the caller gets the
// current snapshot.
TurnQueueSnapshot TurnQueueCore::cancel_steer(const std::string& conversation_id,
                                              const std::string& item_id) {
    auto& state = state_mut(conversation_id);
    remove_with_id(state.pending_steers, item_id);
    return snapshot_of(conversation_id, state);
}

DrainedSteers TurnQueueCore::drain_steers(const std::string& conversation_id,
                                          const std::string& turn_id) {
    auto& state = state_mut(conversation_id);
    DrainedSteers drained;
    // An empty optional never equals a string, so this fails both when no turn runs and when
    // another one does. The steers then stay for the turn they belong to, and the returned list is
    // empty.
    if (state.active_turn_id == turn_id) {
        drained.items.assign(std::make_move_iterator(state.pending_steers.begin()),
                             std::make_move_iterator(state.pending_steers.end()));
        // Moving the items out leaves husks in the deque, so it must be cleared before the
        // snapshot is taken.
        state.pending_steers.clear();
    }
    drained.snapshot = snapshot_of(conversation_id, state);
    return drained;
}

Result<TurnQueueSnapshot> TurnQueueCore::begin_turn(const std::string& conversation_id,
                                                    const std::string& turn_id) {
    auto& state = state_mut(conversation_id);
    // Beginning the turn that is already active is allowed; only a different id is refused.
    if (state.active_turn_id && *state.active_turn_id != turn_id) {
        return fail("This chat already has a running turn.");
    }
    state.active_turn_id = turn_id;
    // Steers and the interrupt request belong to the time before this turn, so it starts without
    // them. The queue is left alone: a prompt stays there until it is acknowledged, deleted or
    // turned into a steer.
    state.pending_steers.clear();
    state.interrupt_item.reset();
    return snapshot_of(conversation_id, state);
}

TurnQueueSnapshot TurnQueueCore::finish_turn(const std::string& conversation_id,
                                             const std::string& turn_id) {
    auto& state = state_mut(conversation_id);
    // A late call from a turn that is no longer active changes nothing.
    if (state.active_turn_id == turn_id) {
        // Steers the turn never drained become the next prompts, in their own order: steers S1, S2
        // and queue Q1 give S1, S2, Q1.
        state.queued.insert(state.queued.begin(),
                            std::make_move_iterator(state.pending_steers.begin()),
                            std::make_move_iterator(state.pending_steers.end()));
        state.pending_steers.clear();
        state.active_turn_id.reset();
        state.interrupt_item.reset();
    }
    return snapshot_of(conversation_id, state);
}

// Returns a copy and removes nothing, so repeated calls give the same prompt until the front of
// the queue changes.
std::optional<TurnQueueItem> TurnQueueCore::peek(const std::string& conversation_id) const {
    const auto found = conversations_.find(conversation_id);
    if (found == conversations_.end() || found->second.queued.empty()) {
        return std::nullopt;
    }
    return found->second.queued.front();
}

TurnQueueSnapshot TurnQueueCore::snapshot(const std::string& conversation_id) const {
    const auto found = conversations_.find(conversation_id);
    if (found == conversations_.end()) {
        // An unknown conversation reads as idle and empty, without gaining an entry in the map.
        return snapshot_of(conversation_id, ConversationTurnState{});
    }
    return snapshot_of(conversation_id, found->second);
}

std::vector<TurnQueueSnapshot> TurnQueueCore::snapshots() const {
    // std::string orders like memcmp, so the map is already in byte order.
    std::vector<TurnQueueSnapshot> all;
    all.reserve(conversations_.size());
    for (const auto& [conversation_id, state] : conversations_) {
        all.push_back(snapshot_of(conversation_id, state));
    }
    return all;
}

// The active turn and the interrupt request are not saved, since no turn survives a restart.
PersistedTurnQueues TurnQueueCore::persisted() const {
    PersistedTurnQueues saved;
    for (const auto& [conversation_id, state] : conversations_) {
        if (!state.queued.empty()) {
            saved.queues.emplace(conversation_id, std::vector<TurnQueueItem>(state.queued.begin(),
                                                                             state.queued.end()));
        }
        if (!state.pending_steers.empty()) {
            saved.pending_steers.emplace(conversation_id,
                                         std::vector<TurnQueueItem>(state.pending_steers.begin(),
                                                                    state.pending_steers.end()));
        }
    }
    return saved;
}

TurnQueueCore TurnQueueCore::from_persisted(PersistedTurnQueues saved, Clock clock) {
    // This pass must come first: indexing queues creates an entry for a conversation that had
    // steers alone, and the loop below visits just that map. Steer S1 with queue Q1 becomes S1,
    // Q1.
    for (auto& [conversation_id, steers] : saved.pending_steers) {
        auto& queued = saved.queues[conversation_id];
        queued.insert(queued.begin(), std::make_move_iterator(steers.begin()),
                      std::make_move_iterator(steers.end()));
    }
    TurnQueueCore core(std::move(clock));
    for (auto& [conversation_id, items] : saved.queues) {
        auto& state = core.conversations_[conversation_id];
        state.queued.assign(std::make_move_iterator(items.begin()),
                            std::make_move_iterator(items.end()));
    }
    return core;
}

} // namespace tarn::turns::queue
