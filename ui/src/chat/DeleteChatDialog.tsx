// Asks before a chat is deleted; a chat's own managed workspace may go with it.
import { useId, useState } from 'react';
import type { Conversation } from '../data/conversations';
import { errorMessage } from '../lib/backend';
import { chatWorkspaceKind, type DeleteChat } from '../data/delete-chat';

export function DeleteChatDialog({
  conversation,
  deleteChat,
  onClose,
}: {
  conversation: Conversation;
  deleteChat: DeleteChat;
  onClose(): void;
}) {
  const titleId = useId();
  const [deleteWorkspace, setDeleteWorkspace] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const workspace = chatWorkspaceKind(conversation);

  const confirm = async () => {
    setDeleting(true);
    setError(null);
    try {
      await deleteChat(conversation.id, {
        deleteManagedChatWorkspace: workspace === 'managed' && deleteWorkspace,
      });
      onClose();
    } catch (failure) {
      setError(errorMessage(failure));
      setDeleting(false);
    }
  };

  return (
    <div className="delete-chat__backdrop">
      <div className="delete-chat" role="alertdialog" aria-modal="true" aria-labelledby={titleId}>
        <h3 id={titleId}>Delete this chat?</h3>
        <p>{`${conversation.title} will be permanently deleted. This can't be undone.`}</p>
        {workspace === 'managed' && (
          <label className="delete-chat__workspace">
            <input
              type="checkbox"
              checked={deleteWorkspace}
              onChange={(event) => setDeleteWorkspace(event.target.checked)}
            />
            <span>
              Delete workspace and all its data
              <small>
                This removes the auto-generated workspace for this chat only. Manually added folder
                access is not affected.
              </small>
            </span>
          </label>
        )}
        {workspace === 'other' && (
          <p className="delete-chat__note">
            This chat uses a manually selected or shared workspace. Its files will not be deleted.
          </p>
        )}
        {error !== null && <p role="alert">{error}</p>}
        <div className="delete-chat__actions">
          <button type="button" onClick={onClose} disabled={deleting}>
            Cancel
          </button>
          <button
            type="button"
            className="danger"
            onClick={() => void confirm()}
            disabled={deleting}
          >
            Delete chat
          </button>
        </div>
      </div>
    </div>
  );
}
