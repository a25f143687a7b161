// The Inbox screen: the results of task runs, newest first; choosing one opens its conversation.
import { useEffect, useState } from 'react';
import { chatRuntime } from '../agent';
import { errorMessage } from '../lib/backend';
import { screenTime, useTasksStore } from '../tasks';
import { listInboxEntries, type InboxEntry } from './inbox-entries';
import './inbox.css';

export function InboxScreen({ onOpenChat }: { onOpenChat: () => void }) {
  const [entries, setEntries] = useState<InboxEntry[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  // The runner reloads the task runs after each run; the Inbox follows them.
  const runs = useTasksStore((state) => state.dispatches);

  useEffect(() => {
    let current = true;
    listInboxEntries()
      .then((loaded) => current && setEntries(loaded))
      .catch((failure: unknown) => current && setError(errorMessage(failure)));
    return () => {
      current = false;
    };
  }, [runs]);

  const open = (entry: InboxEntry) => {
    setError(null);
    chatRuntime()
      .openConversation(entry.conversationId)
      .then(onOpenChat)
      .catch((failure: unknown) => setError(errorMessage(failure)));
  };

  return (
    <div className="screen-column inbox-screen" data-screen="inbox" aria-label="Inbox">
      <h2>Inbox</h2>
      {error && (
        <p className="inbox-screen__error" role="alert">
          {error}
        </p>
      )}
      {entries?.length === 0 && <p>No task results yet.</p>}
      <ul className="inbox-screen__list" aria-label="Task results">
        {entries?.map((entry) => (
          <li key={entry.id}>
            <button type="button" className="inbox-entry" onClick={() => open(entry)}>
              <span className="inbox-entry__head">
                <span className="inbox-entry__title">{entry.title}</span>
                {entry.title !== entry.taskLabel && (
                  <span className="inbox-entry__task">{entry.taskLabel}</span>
                )}
                <span className="inbox-entry__when">{screenTime(entry.savedAt)}</span>
              </span>
              {entry.summary && <span className="inbox-entry__summary">{entry.summary}</span>}
              {entry.failure && <span className="inbox-entry__failure">{entry.failure}</span>}
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}
