// The prepared context held for review: the prompt and the picked files can be edited, then the
// prompt is sent with them.
import { useState } from 'react';
import { chatRuntime } from '../../agent/chat-runtime';
import { reviewedMessage, useContextScoutReview } from '../../agent/context-scout/review';
import type { HeldContextScout } from '../../agent/context-scout/send-hook';
import { useSettingsStore } from '../../data/settings-store';
import './context-scout.css';

export function ContextScoutReviewDrawer({ held }: { held: HeldContextScout }) {
  const { conversationId } = held;
  const [task, setTask] = useState(held.prepared.task);
  const [kept, setKept] = useState(held.prepared.metadata.paths);
  const release = () => useContextScoutReview.getState().release(conversationId);
  const send = async () => {
    const prepared = reviewedMessage(held, { task, keptPaths: kept });
    release();
    await useSettingsStore.getState().setFlag('context_scout_enabled', false);
    await chatRuntime().send(task.trim() === '' ? held.prepared.task : task, { prepared });
  };
  return (
    <aside className="context-scout-review" aria-label="Review context">
      <p role="status">{held.prepared.summary}</p>
      <textarea
        aria-label="Prompt"
        rows={3}
        value={task}
        onChange={(event) => setTask(event.target.value)}
      />
      <ul>
        {held.prepared.metadata.paths.map((path) => (
          <li key={path}>
            <label>
              <input
                type="checkbox"
                checked={kept.includes(path)}
                onChange={() =>
                  setKept((current) =>
                    current.includes(path)
                      ? current.filter((entry) => entry !== path)
                      : [...current, path],
                  )
                }
              />
              {path}
            </label>
          </li>
        ))}
      </ul>
      <span>
        <button type="button" className="primary" onClick={() => void send()}>
          Send
        </button>
        <button type="button" onClick={release}>
          Discard
        </button>
      </span>
    </aside>
  );
}
