#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"
#include "platform/shell/app.hpp"
#include "turns/queue/manager.hpp"

namespace tarn::turns::queue {

inline constexpr const char* kUpdateEvent = "tarn:turn-queue-update";

// Told the conversation's snapshot after every successful change, before the command answers.
using SnapshotListener = std::function<void(const TurnQueueSnapshot&)>;

// Sends `tarn:turn-queue-update` with the snapshot to every window.
void emit_snapshot(const platform::shell::AppHandle& app, const TurnQueueSnapshot& snapshot);

// The twelve turn-queue commands. The caller holds the manager's lock. Every change but
// `turn_queue_begin` is committed to the store's log before it becomes live; after any failure
// nothing has changed and the listener was not called.
Result<TurnQueueSubmitResult> turn_queue_submit(TurnQueueManager& manager,
                                                const SnapshotListener& listener,
                                                const std::string& conversation_id,
                                                const std::string& content, TurnInputMode mode,
                                                std::optional<TurnQueueItemMetadata> metadata,
                                                std::optional<std::vector<Json>> attachments = {});
Result<TurnQueueSnapshot> turn_queue_begin(TurnQueueManager& manager,
                                           const SnapshotListener& listener,
                                           const std::string& conversation_id,
                                           const std::string& turn_id);
Result<std::vector<TurnQueueItem>> turn_queue_drain_steers(TurnQueueManager& manager,
                                                           const SnapshotListener& listener,
                                                           const std::string& conversation_id,
                                                           const std::string& turn_id);
Result<TurnQueueSnapshot> turn_queue_finish(TurnQueueManager& manager,
                                            const SnapshotListener& listener,
                                            const std::string& conversation_id,
                                            const std::string& turn_id);
Result<TurnQueueSnapshot> turn_queue_ack(TurnQueueManager& manager,
                                         const SnapshotListener& listener,
                                         const std::string& conversation_id,
                                         const std::string& item_id);
Result<TurnQueueSnapshot> turn_queue_update(TurnQueueManager& manager,
                                            const SnapshotListener& listener,
                                            const std::string& conversation_id,
                                            const std::string& item_id, const std::string& content);
Result<TurnQueueSnapshot> turn_queue_delete(TurnQueueManager& manager,
                                            const SnapshotListener& listener,
                                            const std::string& conversation_id,
                                            const std::string& item_id);
Result<TurnQueueSubmitResult> turn_queue_promote(TurnQueueManager& manager,
                                                 const SnapshotListener& listener,
                                                 const std::string& conversation_id,
                                                 const std::string& item_id, TurnInputMode mode);
Result<TurnQueueSnapshot> turn_queue_cancel_steer(TurnQueueManager& manager,
                                                  const SnapshotListener& listener,
                                                  const std::string& conversation_id,
                                                  const std::string& item_id);

std::optional<TurnQueueItem> turn_queue_peek(const TurnQueueManager& manager,
                                             const std::string& conversation_id);
TurnQueueSnapshot turn_queue_snapshot(const TurnQueueManager& manager,
                                      const std::string& conversation_id);
std::vector<TurnQueueSnapshot> turn_queue_snapshots(const TurnQueueManager& manager);

} // namespace tarn::turns::queue
