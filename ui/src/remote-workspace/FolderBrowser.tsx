import { useEffect, useState } from 'react';
import { errorMessage } from '../lib/backend';
import type { HostFolder, RemoteWorkspaceStore } from './workspace-store';

/** Hands fetched bytes to the webview's download. */
function saveDownload(name: string, bytes: Uint8Array): void {
  const url = URL.createObjectURL(new Blob([bytes as Uint8Array<ArrayBuffer>]));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

/** The host's shared folders: open, go back, ask for more, and fetch files. */
export function FolderBrowser({ store, name, onClose }: { store: RemoteWorkspaceStore; name: string; onClose(): void }) {
  const [folder, setFolder] = useState<HostFolder | null>(null);
  const [typed, setTyped] = useState('');
  const [waiting, setWaiting] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);

  const open = async (path: string | null) => {
    setNotice(null);
    setFolder(await store.getState().browseHostFolder(path));
  };
  useEffect(() => void open(null), [store]);

  // To the parent folder, or from a granted root back to the roots.
  const back = () => void open(folder?.ok && folder.parentPath ? folder.parentPath : null);

  const askForAccess = async (path: string) => {
    setWaiting(true);
    const granted = await store.getState().requestFolderAccess(path);
    setWaiting(false);
    if (granted.ok) setFolder(granted);
    else setNotice(granted.message);
  };

  const download = async (entryName: string, path: string) => {
    setNotice(`Downloading ${entryName}…`);
    try {
      const file = await store.getState().downloadFileFromHost(path);
      saveDownload(file.name, file.bytes);
      setNotice(`Downloaded ${entryName}.`);
    } catch (error) {
      setNotice(errorMessage(error));
    }
  };

  return (
    <section className="remote-folder-browser" role="dialog" aria-label={`Folders on ${name}`}>
      <h2>{`Folders on ${name}`}</h2>
      <p>Folders this computer can use. Enter a path to ask for more.</p>
      <form
        onSubmit={(event) => {
          event.preventDefault();
          if (typed.trim()) void open(typed.trim());
        }}
      >
        <input
          name="host-folder-path"
          value={typed}
          placeholder="Enter a folder path on the host…"
          onChange={(event) => setTyped(event.target.value)}
        />
        <button type="submit">Open</button>
      </form>
      {folder?.path !== null && folder !== null && (
        <button type="button" onClick={back}>
          Back
        </button>
      )}
      {folder?.ok === true && folder.entries.length === 0 && (
        <p>{folder.path === null ? 'No folders have been shared with this computer yet.' : 'This folder is empty.'}</p>
      )}
      {folder?.ok === true && folder.entries.length > 0 && (
        <ul className="remote-folder-browser__entries">
          {folder.entries.map((entry) => (
            <li key={entry.path}>
              {entry.kind === 'folder' ? (
                <button type="button" onClick={() => void open(entry.path)}>
                  {entry.name}
                </button>
              ) : (
                <>
                  <span>{entry.name}</span>{' '}
                  <button type="button" onClick={() => void download(entry.name, entry.path)}>
                    {`Download ${entry.name}`}
                  </button>
                </>
              )}
            </li>
          ))}
        </ul>
      )}
      {folder?.ok === false && folder.error !== 'folder_not_granted' && (
        <p role="alert">{folder.message || 'The folder could not be opened.'}</p>
      )}
      {folder?.ok === false && folder.error === 'folder_not_granted' && folder.path && (
        <div className="remote-folder-browser__ask">
          <p>{folder.message}</p>
          {waiting ? (
            <p>{`Waiting for approval on ${name}…`}</p>
          ) : (
            <button type="button" onClick={() => void askForAccess(folder.path!)}>
              {`Ask ${name} to share this folder`}
            </button>
          )}
        </div>
      )}
      {notice && <p className="remote-folder-browser__notice">{notice}</p>}
      <button type="button" onClick={onClose}>
        Close
      </button>
    </section>
  );
}
