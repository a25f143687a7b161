// Prompts waiting for the running turn: queued ones can be edited, removed, or turned into
// steering (when they carry no attachments) or an interrupt; steering not yet taken up can be
// withdrawn.
import { useState } from 'react';
import { chatRuntime, type TurnQueueItem, usePromptQueue } from '../agent';

function QueuedItem({
  conversationId,
  item,
  running,
}: {
  conversationId: string;
  item: TurnQueueItem;
  running: boolean;
}) {
  const queue = chatRuntime().queue.getState();
  const [draft, setDraft] = useState<string | null>(null);
  if (draft !== null) {
    return (
      <li className="queue-item" data-queue-item={item.id}>
        <textarea
          aria-label="Queued prompt"
          value={draft}
          onChange={(event) => setDraft(event.target.value)}
        />
        <button
          type="button"
          disabled={draft.trim() === ''}
          onClick={() =>
            void queue.editItem(conversationId, item.id, draft).then(() => setDraft(null))
          }
        >
          Save
        </button>
        <button type="button" onClick={() => setDraft(null)}>
          Cancel
        </button>
      </li>
    );
  }
  const attachments = item.attachments ?? [];
  return (
    <li className="queue-item" data-queue-item={item.id}>
      <span className="queue-item__text">{item.content}</span>
      {attachments.length > 0 && (
        <span className="queue-item__attachments">
          {attachments.map((attachment) => attachment.filename).join(', ')}
        </span>
      )}
      <span className="queue-item__actions">
        <button type="button" onClick={() => setDraft(item.content)}>
          Edit
        </button>
        <button type="button" onClick={() => void queue.deleteItem(conversationId, item.id)}>
          Remove
        </button>
        <button
          type="button"
          disabled={!running || attachments.length > 0}
          title="Give this to the running reply at its next step."
          onClick={() => void queue.promote(conversationId, item.id, 'steer')}
        >
          Steer now
        </button>
        <button
          type="button"
          title="Stop the running reply and send this next."
          onClick={() => void queue.promote(conversationId, item.id, 'interrupt')}
        >
          Send now
        </button>
      </span>
    </li>
  );
}

export function QueuePanel({ conversationId }: { conversationId: string }) {
  const snapshot = usePromptQueue((state) => state.snapshots[conversationId]);
  if (!snapshot || (snapshot.queued.length === 0 && snapshot.pending_steers.length === 0))
    return null;
  const queue = chatRuntime().queue.getState();
  return (
    <section className="queue-panel" aria-label="Queued prompts">
      {snapshot.pending_steers.length > 0 && (
        <ul className="queue-panel__steers">
          {snapshot.pending_steers.map((item) => (
            <li key={item.id} className="queue-item queue-item--steer" data-steer-item={item.id}>
              <span className="queue-item__label">Steering</span>
              <span className="queue-item__text">{item.content}</span>
              <button type="button" onClick={() => void queue.cancelSteer(conversationId, item.id)}>
                Cancel
              </button>
            </li>
          ))}
        </ul>
      )}
      {snapshot.queued.length > 0 && (
        <ol className="queue-panel__queued">
          {snapshot.queued.map((item) => (
            <QueuedItem
              key={item.id}
              conversationId={conversationId}
              item={item}
              running={snapshot.is_running}
            />
          ))}
        </ol>
      )}
    </section>
  );
}
