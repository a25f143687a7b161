// The chat's project folder, shown above its messages, and the panel that changes it: the native
// folder dialog, recent folders (which can be hidden), and additional folders with their access.
import { useEffect, useRef, useState } from 'react';
import type { Conversation } from '../data/conversations';
import { useConversationsStore } from '../data/conversations-store';
import { useSettingsStore } from '../data/settings-store';
import { normalizeWorkspacePath } from '../data/settings-values';
import { errorMessage } from '../lib/backend';
import { useDismiss } from '../lib/use-dismiss';
import type { DirectoryAccessMode } from '../tools';
import {
  applyWorkspace,
  appWorkspacePickerDeps,
  chooseAdditionalFolder,
  chooseWorkspace,
  folderName,
  missingFolderText,
  parentFolder,
  type PickerChat,
  projectFolderName,
  recentWorkspaces,
  removeDirectory,
  setDirectoryAccessMode,
  type WorkspacePickerDeps,
} from '../agent';
import { agentFolderName, useAgentsStore } from '../agents';
import { useMissingFolder } from './use-missing-folder';

export function WorkspacePicker({
  conversation,
  deps = appWorkspacePickerDeps,
}: {
  conversation: Conversation | undefined;
  deps?: WorkspacePickerDeps;
}) {
  const [open, setOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [lastWorkspace, setLastWorkspace] = useState<string | null>(null);
  const chats = useConversationsStore((state) => state.conversations);
  const hidden = useSettingsStore((state) => state.recentWorkspaceHiddenPaths);
  const bots = useAgentsStore((state) => state.bots);
  const agentNames = useAgentsStore((state) => state.names);
  const settings = useSettingsStore.getState();
  const root = useRef<HTMLDivElement>(null);
  const toggle = useRef<HTMLButtonElement>(null);

  useDismiss(open, root, (reason) => {
    setOpen(false);
    if (reason === 'escape') toggle.current?.focus();
  });

  useEffect(() => {
    if (!open) return;
    let current = true;
    deps
      .readLastWorkspace()
      .then((path) => current && setLastWorkspace(path))
      .catch(() => undefined);
    return () => {
      current = false;
    };
  }, [open, deps]);

  const chat: PickerChat = {
    conversationId: conversation?.id ?? null,
    workspacePath: conversation?.workspacePath ?? null,
    directoryAccess: conversation?.directoryAccess ?? [],
  };
  const conversationId = chat.conversationId;
  const workspace = chat.workspacePath;
  const projectName = projectFolderName(chat);
  const missing = useMissingFolder(
    deps.folderExists,
    projectName !== null ? workspace : null,
    `${conversation?.messageCount ?? 0}:${conversation?.updatedAt ?? ''}`,
  );
  const recent = recentWorkspaces(lastWorkspace, chats, hidden).filter(
    (path) => normalizeWorkspacePath(path) !== normalizeWorkspacePath(workspace ?? ''),
  );

  const run = (work: () => Promise<unknown>) => {
    setBusy(true);
    setError(null);
    work()
      .catch((failure: unknown) => setError(errorMessage(failure)))
      .finally(() => setBusy(false));
  };
  const chosen = (work: () => Promise<boolean>) =>
    run(async () => {
      if (await work()) setOpen(false);
    });
  const setAccess = (path: string, access: DirectoryAccessMode) =>
    conversationId &&
    run(() =>
      deps.saveDirectoryAccess(
        conversationId,
        setDirectoryAccessMode(chat.directoryAccess, path, access),
      ),
    );

  return (
    <div className="workspace-picker" data-workspace={workspace ?? ''} ref={root}>
      <button
        ref={toggle}
        type="button"
        className="workspace-picker__current"
        aria-expanded={open}
        title={workspace ?? undefined}
        onClick={() => setOpen((value) => !value)}
      >
        <span className="workspace-picker__label">Project folder</span>
        {projectName !== null ? (
          <strong>{agentFolderName(workspace ?? '', bots, agentNames) ?? projectName}</strong>
        ) : (
          <span className="workspace-picker__none">Not chosen yet</span>
        )}
        {workspace && <code className="workspace-picker__path">{workspace}</code>}
        {chat.directoryAccess.length > 0 && (
          <span className="workspace-picker__extra">
            {chat.directoryAccess.length === 1
              ? '+1 folder'
              : `+${chat.directoryAccess.length} folders`}
          </span>
        )}
      </button>
      {missing && workspace && (
        <div className="workspace-picker__missing" role="alert">
          <p>{missingFolderText(workspace)}</p>
          <button
            type="button"
            disabled={busy}
            onClick={() => chosen(() => chooseWorkspace(deps, chat, parentFolder(workspace)))}
          >
            Choose another folder…
          </button>
          {error && !open && <p className="workspace-picker__error">{error}</p>}
        </div>
      )}
      {open && (
        <div className="workspace-picker__panel" role="dialog" aria-label="Project folders">
          <button
            type="button"
            disabled={busy}
            onClick={() => chosen(() => chooseWorkspace(deps, chat))}
          >
            Choose folder…
          </button>

          <h3>Recent folders</h3>
          {recent.length === 0 ? (
            <p className="workspace-picker__empty">No recent folders</p>
          ) : (
            <ul className="workspace-picker__list" aria-label="Recent folders">
              {recent.map((path) => (
                <li key={path} data-path={path}>
                  <button
                    type="button"
                    className="workspace-picker__recent"
                    disabled={busy}
                    title={path}
                    onClick={() =>
                      chosen(async () => {
                        await applyWorkspace(deps, chat, path);
                        return true;
                      })
                    }
                  >
                    <strong>{agentFolderName(path, bots, agentNames) ?? folderName(path)}</strong>{' '}
                    <code>{path}</code>
                  </button>
                  <button
                    type="button"
                    disabled={busy}
                    onClick={() => run(() => settings.forgetRecentWorkspacePath(path))}
                  >
                    Hide
                  </button>
                </li>
              ))}
            </ul>
          )}
          {hidden.length > 0 && (
            <details className="workspace-picker__hidden">
              <summary>Hidden folders</summary>
              <ul className="workspace-picker__list">
                {hidden.map((path) => (
                  <li key={path} data-path={path}>
                    <code>{path}</code>
                    <button
                      type="button"
                      disabled={busy}
                      onClick={() => run(() => settings.restoreRecentWorkspacePath(path))}
                    >
                      Show again
                    </button>
                  </li>
                ))}
              </ul>
            </details>
          )}

          <h3>Additional folders</h3>
          {chat.directoryAccess.length > 0 && (
            <ul className="workspace-picker__list" aria-label="Additional folders">
              {chat.directoryAccess.map((entry) => (
                <li key={entry.path} data-path={entry.path} data-access={entry.access}>
                  <code title={entry.path}>{entry.path}</code>
                  <select
                    name={`access:${entry.path}`}
                    aria-label={`Access to ${entry.path}`}
                    value={entry.access}
                    disabled={busy}
                    onChange={(event) =>
                      setAccess(entry.path, event.target.value as DirectoryAccessMode)
                    }
                  >
                    <option value="read_only">Read only</option>
                    <option value="read_write">Read and write</option>
                  </select>
                  <button
                    type="button"
                    disabled={busy}
                    onClick={() =>
                      conversationId &&
                      run(() =>
                        deps.saveDirectoryAccess(
                          conversationId,
                          removeDirectory(chat.directoryAccess, entry.path),
                        ),
                      )
                    }
                  >
                    Remove
                  </button>
                </li>
              ))}
            </ul>
          )}
          {conversationId ? (
            <button
              type="button"
              disabled={busy}
              onClick={() => run(() => chooseAdditionalFolder(deps, { ...chat, conversationId }))}
            >
              Add folder…
            </button>
          ) : (
            <p className="workspace-picker__empty">Choose a project folder first.</p>
          )}
          {error && (
            <p className="workspace-picker__error" role="alert">
              {error}
            </p>
          )}
        </div>
      )}
    </div>
  );
}
