// A folder's memory: whether it learns from its chats, what its memory pack remembers and how
// many suggestions wait for review.
import { useEffect, useState } from 'react';
import type { ListedChatFolder } from '../../data/chat-folders';
import {
  type FolderMemoryItem,
  listFolderMemoryItems,
  setFolderLearningEnabled,
} from '../../data/folder-memory';
import { errorMessage } from '../../lib/backend';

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
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    listFolderMemoryItems(folder.id).then(setItems, (failure: unknown) => setError(errorMessage(failure)));
  }, [folder.id]);
  const switchLearning = (enabled: boolean) => {
    setError(null);
    setFolderLearningEnabled(folder.id, enabled).then(
      () => {
        setLearning(enabled);
        onChanged();
      },
      (failure: unknown) => setError(errorMessage(failure)),
    );
  };
  const waiting = folder.pendingCandidateCount;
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
        {items && items.length === 0 && <p className="muted">Nothing remembered for this folder yet.</p>}
        {items && items.length > 0 && (
          <ul className="folder-memory__items">
            {items.map((item, index) => (
              <li key={index} data-kind={item.kind}>
                {item.text}
              </li>
            ))}
          </ul>
        )}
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
