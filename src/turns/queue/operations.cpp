#include "turns/queue/operations.hpp"
#include "platform/try.hpp"

namespace tarn::turns::queue {

namespace {

// Commits a change that answers a snapshot and announces it.
template <class Operation>
Result<TurnQueueSnapshot> commit_snapshot(TurnQueueManager& manager,
                                          const SnapshotListener& listener,
                                          const std::string& conversation_id, Operation operation) {
    auto result = manager.commit_persisted(
        conversation_id,
        [&](TurnQueueCore& core) -> Result<TurnQueueSnapshot> { return operation(core); });
    if (result) {
        listener(*result);
    }
    return result;
}

// The same for a change that answers a submit result.
template <class Operation>
Result<TurnQueueSubmitResult>
commit_submit_result(TurnQueueManager& manager, const SnapshotListener& listener,
                     const std::string& conversation_id, Operation operation) {
    auto result = manager.commit_persisted(conversation_id, operation);
    if (result) {
        listener(result->snapshot);
    }
    return result;
}

} // namespace

void emit_snapshot(const platform::shell::AppHandle& app, const TurnQueueSnapshot& snapshot) {
    app.emit(kUpdateEvent, json::write(snapshot));
}

Result<TurnQueueSubmitResult> turn_queue_submit(TurnQueueManager& manager,
                                                const SnapshotListener& listener,
                                                const std::string& conversation_id,
                                                const std::string& content, TurnInputMode mode,
                                                std::optional<TurnQueueItemMetadata> metadata,
                                                std::optional<std::vector<Json>> attachments) {
    return commit_submit_result(manager, listener, conversation_id, [&](TurnQueueCore& core) {
        return core.submit_with_metadata(conversation_id, content, mode, metadata, attachments);
    });
}

Result<TurnQueueSnapshot> turn_queue_begin(TurnQueueManager& manager,
                                           const SnapshotListener& listener,
                                           const std::string& conversation_id,
                                           const std::string& turn_id) {
    auto snapshot = manager.core().begin_turn(conversation_id, turn_id);
    if (snapshot) {
        listener(*snapshot);
    }
    return snapshot;
}

Result<std::vector<TurnQueueItem>> turn_queue_drain_steers(TurnQueueManager& manager,
                                                           const SnapshotListener& listener,
                                                           const std::string& conversation_id,
                                                           const std::string& turn_id) {
    TARN_TRY(drained, manager.commit_persisted(
                          conversation_id, [&](TurnQueueCore& core) -> Result<DrainedSteers> {
                              return core.drain_steers(conversation_id, turn_id);
                          }));
    listener(drained.snapshot);
    return std::move(drained.items);
}

Result<TurnQueueSnapshot> turn_queue_finish(TurnQueueManager& manager,
                                            const SnapshotListener& listener,
                                            const std::string& conversation_id,
                                            const std::string& turn_id) {
    return commit_snapshot(manager, listener, conversation_id, [&](TurnQueueCore& core) {
        return core.finish_turn(conversation_id, turn_id);
    });
}

Result<TurnQueueSnapshot> turn_queue_ack(TurnQueueManager& manager,
                                         const SnapshotListener& listener,
                                         const std::string& conversation_id,
                                         const std::string& item_id) {
    return commit_snapshot(manager, listener, conversation_id, [&](TurnQueueCore& core) {
        return core.ack_queued(conversation_id, item_id);
    });
}

Result<TurnQueueSnapshot> turn_queue_update(TurnQueueManager& manager,
                                            const SnapshotListener& listener,
                                            const std::string& conversation_id,
                                            const std::string& item_id,
                                            const std::string& content) {
    return commit_snapshot(manager, listener, conversation_id, [&](TurnQueueCore& core) {
        return core.update_queued(conversation_id, item_id, content);
    });
}

Result<TurnQueueSnapshot> turn_queue_delete(TurnQueueManager& manager,
                                            const SnapshotListener& listener,
                                            const std::string& conversation_id,
                                            const std::string& item_id) {
    return commit_snapshot(manager, listener, conversation_id, [&](TurnQueueCore& core) {
        return core.delete_queued(conversation_id, item_id);
    });
}

Result<TurnQueueSubmitResult> turn_queue_promote(TurnQueueManager& manager,
                                                 const SnapshotListener& listener,
                                                 const std::string& conversation_id,
                                                 const std::string& item_id, TurnInputMode mode) {
    return commit_submit_result(manager, listener, conversation_id, [&](TurnQueueCore& core) {
        return core.promote_queued(conversation_id, item_id, mode);
    });
}

Result<TurnQueueSnapshot> turn_queue_cancel_steer(TurnQueueManager& manager,
                                                  const SnapshotListener& listener,
                                                  const std::string& conversation_id,
                                                  const std::string& item_id) {
    return commit_snapshot(manager, listener, conversation_id, [&](TurnQueueCore& core) {
        return core.cancel_steer(conversation_id, item_id);
    });
}

std::optional<TurnQueueItem> turn_queue_peek(const TurnQueueManager& manager,
                                             const std::string& conversation_id) {
    return manager.core().peek(conversation_id);
}

TurnQueueSnapshot turn_queue_snapshot(const TurnQueueManager& manager,
                                      const std::string& conversation_id) {
    return manager.core().snapshot(conversation_id);
}

std::vector<TurnQueueSnapshot> turn_queue_snapshots(const TurnQueueManager& manager) {
    return manager.core().snapshots();
}

} // namespace tarn::turns::queue
