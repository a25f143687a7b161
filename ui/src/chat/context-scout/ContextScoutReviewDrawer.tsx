// The prepared context held for review: the prompt and the picked files can be edited, then the
// prompt is sent with them.
import { useState } from 'react';
import {
  type HeldContextScout,
  type PreparedUserMessage,
  reviewedMessage,
  useContextScoutReview,
} from '../../agent';
import './context-scout.css';

export function ContextScoutReviewDrawer({
  held,
  onSend,
}: {
  held: HeldContextScout;
  onSend: (content: string, reviewed: (content: string) => PreparedUserMessage) => void;
}) {
  const { conversationId } = held;
  const [task, setTask] = useState(held.prepared.task);
  const [kept, setKept] = useState(held.prepared.metadata.paths);
  const release = () => useContextScoutReview.getState().release(conversationId);
  const send = () => {
    release();
    const content = task.trim() === '' ? held.prepared.task : task;
    onSend(content, (checked) => reviewedMessage(held, { task: checked, keptPaths: kept }));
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
        <button type="button" className="primary" onClick={send}>
          Send
        </button>
        <button type="button" onClick={release}>
          Discard
        </button>
      </span>
    </aside>
  );
}
