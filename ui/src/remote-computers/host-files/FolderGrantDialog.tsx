import { folderGrantPrompts } from './app-host-files';
import type { FolderGrantPrompts } from './folder-grants';
import './folder-grant-dialog.css';

/** The first folder a linked computer asks for, until the user allows or refuses it. */
export function FolderGrantDialog({ prompts = folderGrantPrompts }: { prompts?: FolderGrantPrompts }) {
  const request = prompts((state) => state.requests[0]);
  if (!request) return null;
  const answer = (allowed: boolean) => prompts.getState().answer(request.id, allowed);
  return (
    <div
      className="folder-grant-dialog"
      role="dialog"
      aria-modal="true"
      aria-label={`Share a folder with ${request.clientName}?`}
      onKeyDown={(event) => {
        if (event.key === 'Escape') answer(false);
      }}
    >
      <h2>{`Share a folder with ${request.clientName}?`}</h2>
      <p>
        {`${request.clientName} is asking to use this folder on this computer. Agents started from that computer will be able to read and work in it.`}
      </p>
      <code className="folder-grant-dialog__path">{request.path}</code>
      <div className="folder-grant-dialog__actions">
        <button type="button" onClick={() => answer(false)}>
          Don't allow
        </button>
        <button type="button" onClick={() => answer(true)}>
          Allow this folder
        </button>
      </div>
    </div>
  );
}
