// A folder's memory: whether it learns from its chats, the suggestions that wait for review, and
// what its memory pack remembers, added to and forgotten by hand.
import { useCallback, useEffect, useState } from 'react';
import type { ListedChatFolder } from '../../data/chat-folders';
import {
  type FolderMemoryItem,
  listFolderMemoryItems,
  setFolderLearningEnabled,
} from '../../data/folder-memory';
import { errorMessage } from '../../lib/backend';
import {
  acceptFolderMemoryCandidate,
  dismissFolderMemoryCandidate,
  editFolderMemoryCandidate,
  FOLDER_INBOX_CHANGED_EVENT,
  type FolderMemoryCandidate,
  forgetFolderMemoryItem,
  listFolderMemoryInbox,
  saveFolderMemoryItem,
} from '../../memory';
import { FolderMemoryInbox, type InboxActions } from './FolderMemoryInbox';
import { AddFolderMemory, RememberedItems } from './FolderMemoryItems';
import './folder-memory.css';

export function FolderMemoryDialog({
  folder,
  onChanged,
  onClose,
}: {
  folder: ListedChatFolder;
  onChanged(): void;
  onClose(): void;
}) {
  const [learning, setLearning] = useState(folder.learningEnabled);
  const [items, setItems] = useState<FolderMemoryItem[] | null>(null);
  const [inbox, setInbox] = useState<FolderMemoryCandidate[]>([]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const report = (failure: unknown) => setError(errorMessage(failure));

  const reload = useCallback(
    () =>
      Promise.all([listFolderMemoryItems(folder.id), listFolderMemoryInbox(folder.id)]).then(([remembered, pending]) => {
        setItems(remembered);
        setInbox(pending);
      }),
    [folder.id],
  );
  useEffect(() => {
    reload().catch(report);
    const onInboxChanged = (event: Event) => {
      if ((event as CustomEvent<string>).detail === folder.id) reload().catch(report);
    };
    window.addEventListener(FOLDER_INBOX_CHANGED_EVENT, onInboxChanged);
    return () => window.removeEventListener(FOLDER_INBOX_CHANGED_EVENT, onInboxChanged);
  }, [folder.id, reload]);

  const switchLearning = (enabled: boolean) => {
    setError(null);
    setFolderLearningEnabled(folder.id, enabled).then(() => {
      setLearning(enabled);
      onChanged();
    }, report);
  };
  /** Runs a review action and reloads; a failure is shown and answers false. */
  const review = (action: () => Promise<unknown>) => {
    setError(null);
    setBusy(true);
    return action()
      .then(reload)
      .then(
        () => {
          onChanged();
          return true;
        },
        (failure: unknown) => {
          report(failure);
          return false;
        },
      )
      .finally(() => setBusy(false));
  };
  const inboxActions: InboxActions = {
    accept: (candidate) => void review(() => acceptFolderMemoryCandidate(candidate.id)),
    dismiss: (candidate) => void review(() => dismissFolderMemoryCandidate(candidate.id)),
    edit: (candidate, edit) => review(() => editFolderMemoryCandidate(candidate.id, edit)),
  };

  const waiting = inbox.length;
  return (
    <div className="delete-chat__backdrop">
      <div className="delete-chat folder-memory" role="dialog" aria-label={`${folder.name} Folder Memory`}>
        <h2>{`${folder.name} Folder Memory`}</h2>
        <label>
          <input
            type="checkbox"
            name="folder-learning"
            checked={learning}
            onChange={(event) => switchLearning(event.target.checked)}
          />
          Learn from chats in this folder
        </label>
        {waiting > 0 && <p>{`${waiting} ${waiting === 1 ? 'suggestion waits' : 'suggestions wait'} for review.`}</p>}
        {waiting > 0 && (
          <FolderMemoryInbox candidates={inbox} busy={busy} actions={inboxActions} />
        )}
        {items && (
          <RememberedItems
            items={items}
            busy={busy}
            onForget={(item) => void review(() => forgetFolderMemoryItem(folder.id, item.id))}
          />
        )}
        <AddFolderMemory busy={busy} onSave={(edit) => review(() => saveFolderMemoryItem(folder.id, edit))} />
        {error && <p role="alert">{error}</p>}
        <div className="delete-chat__buttons">
          <button type="button" onClick={onClose}>
            Close
          </button>
        </div>
      </div>
    </div>
  );
}
