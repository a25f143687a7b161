// "Delete folder?": keeps or deletes the folder's chats, then removes the folder.
import { useState } from 'react';
import { errorMessage } from '../../lib/backend';
import {
  folderDeletionButton,
  folderDeletionChoices,
  folderDeletionQuestion,
} from './folder-deletion';

export function FolderDeleteDialog({
  folder,
  onDelete,
  onClose,
}: {
  folder: { name: string; count: number };
  onDelete(deleteChats: boolean): Promise<void>;
  onClose(): void;
}) {
  const [deleteChats, setDeleteChats] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const choices = folderDeletionChoices(folder.count);
  return (
    <div className="delete-chat__backdrop">
      <div className="delete-chat folder-delete" role="dialog" aria-label="Delete folder?">
        <h2>Delete folder?</h2>
        <p>{folderDeletionQuestion(folder)}</p>
        {folder.count > 0 &&
          [false, true].map((remove) => {
            const choice = remove ? choices.remove : choices.keep;
            return (
              <label key={choice.label}>
                <input
                  type="radio"
                  name="folder-chats"
                  checked={deleteChats === remove}
                  onChange={() => setDeleteChats(remove)}
                />
                {choice.label}
                <small>{choice.hint}</small>
              </label>
            );
          })}
        {error && <p role="alert">{error}</p>}
        <div className="delete-chat__buttons">
          <button type="button" disabled={busy} onClick={onClose}>
            Cancel
          </button>
          <button
            type="button"
            className="danger"
            disabled={busy}
            onClick={() => {
              setBusy(true);
              onDelete(deleteChats).then(onClose, (failure: unknown) => {
                setError(errorMessage(failure));
                setBusy(false);
              });
            }}
          >
            {folderDeletionButton(deleteChats)}
          </button>
        </div>
      </div>
    </div>
  );
}
