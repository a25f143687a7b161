import { useEffect, useMemo, useRef, useState } from 'react';
import { draftAfterRefusal } from '../lib/refused-draft';
import type { RemoteChannel } from '../remote-computers';
import { FolderBrowser } from './FolderBrowser';
import { createRemoteWorkspaceStore, type SourceAccess } from './workspace-store';
import { agentInUse, headerVia, turnIsRunning, uploadChipText, type RemoteSourceView } from './workspace-view';
import './remote-workspace.css';

export interface RemoteWorkspaceProps {
  channel: RemoteChannel;
  sourceId: string;
  source: RemoteSourceView;
  access: SourceAccess;
  onReconnect(): void;
  onSwitchToThisDevice(): void;
}

/** Works on a remote computer's chats, agents and files while it is the active source. */
export function RemoteWorkspaceScreen({ channel, sourceId, source, access, onReconnect, onSwitchToThisDevice }: RemoteWorkspaceProps) {
  const accessRef = useRef(access);
  accessRef.current = access;
  const store = useMemo(
    () => createRemoteWorkspaceStore({ channel, sourceId, access: () => accessRef.current }),
    [channel, sourceId],
  );
  const state = store();
  const [draft, setDraft] = useState('');
  const [browsing, setBrowsing] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);
  const connected = access === 'connected';
  const { name } = source;

  useEffect(() => () => store.getState().detach(), [store]);
  useEffect(() => {
    if (connected) void store.getState().attachToSource();
    else store.getState().markStale();
  }, [store, connected]);

  const agentId = agentInUse(state);
  const running = turnIsRunning(state);
  const openChat = state.conversations.find((chat) => chat.id === state.activeConversationId);
  const canSend = connected && draft.trim() !== '' && agentId !== null;
  const send = () => {
    if (!canSend) return;
    const prompt = draft;
    setDraft('');
    void store.getState().sendTurn({ agentId: agentId!, prompt }).then((accepted) => {
      if (!accepted) setDraft((current) => draftAfterRefusal(current, prompt));
    });
  };
  const sendFiles = async (files: FileList | null) => {
    for (const file of [...(files ?? [])]) {
      await store.getState().sendFileToHost({ name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) });
    }
  };

  return (
    <div className="remote-workspace">
      <header className="remote-workspace__header">
        <h1>{`Running on ${name}`}</h1>
        <span className="remote-workspace__via">{headerVia(source, state.isStale)}</span>
        <span className={`remote-workspace__mark remote-workspace__mark--${connected ? 'connected' : 'offline'}`}>
          {connected ? 'Connected' : 'Offline'}
        </span>
        {!connected && (
          <button type="button" onClick={onReconnect}>
            Reconnect
          </button>
        )}
        <button type="button" onClick={onSwitchToThisDevice}>
          Switch to this device
        </button>
      </header>
      {state.loadError && (
        <p className="remote-workspace__error" role="alert">
          {state.loadError}
        </p>
      )}
      <div className="remote-workspace__body">
        <nav className="remote-workspace__sidebar" aria-label={`Chats on ${name}`}>
          <button type="button" onClick={() => store.getState().startNewChat()}>
            New chat
          </button>
          {state.folders.length > 0 && (
            <ul className="remote-workspace__folders">
              {state.folders.map((folder) => (
                <li key={folder.id}>
                  <button
                    type="button"
                    aria-pressed={state.selectedFolderId === folder.id}
                    onClick={() => store.getState().selectFolder(state.selectedFolderId === folder.id ? null : folder.id)}
                  >
                    {folder.name}
                  </button>
                </li>
              ))}
            </ul>
          )}
          <ul className="remote-workspace__chats">
            {state.conversations
              .filter((chat) => !state.selectedFolderId || chat.folderId === state.selectedFolderId)
              .map((chat) => (
                <li key={chat.id}>
                  <button
                    type="button"
                    aria-current={chat.id === state.activeConversationId}
                    onClick={() => void store.getState().openConversation(chat.id)}
                  >
                    {chat.title ?? 'Untitled chat'}
                  </button>
                </li>
              ))}
          </ul>
        </nav>
        <main className="remote-workspace__chat">
          {state.activeConversationId && <h2>{openChat?.title ?? 'Untitled chat'}</h2>}
          {!connected && state.messages.length === 0 && (
            <div className="remote-workspace__empty">
              <h2>{`${name} is offline`}</h2>
              <p>Live actions will resume when it reconnects.</p>
            </div>
          )}
          {connected && !state.activeConversationId && (
            <div className="remote-workspace__empty">
              <h2>{`Start something on ${name}`}</h2>
              <p>{`Pick a chat from the sidebar or send a message to begin a new one. Everything runs on ${name}.`}</p>
            </div>
          )}
          <ol className="remote-workspace__messages">
            {state.messages.map((message) => (
              <li key={message.id} className={`remote-workspace__bubble remote-workspace__bubble--${message.role}`}>
                {message.content}
              </li>
            ))}
            {state.activeTurn && (
              <li className="remote-workspace__bubble remote-workspace__bubble--assistant remote-workspace__bubble--running">
                {state.activeTurn.streamText || state.activeTurn.error || 'Working on it…'}
              </li>
            )}
          </ol>
          {state.turnError && (
            <p className="remote-workspace__error" role="alert">
              {state.turnError}
            </p>
          )}
          {state.pendingApproval && (
            <section className="remote-workspace__approval" aria-label="Approval">
              <h3>{state.pendingApproval.descriptor.title}</h3>
              <p>{`This will run on ${name} in your personal workspace.`}</p>
              {state.pendingApproval.descriptor.description && <p>{state.pendingApproval.descriptor.description}</p>}
              {state.pendingApproval.descriptor.detail && <pre>{state.pendingApproval.descriptor.detail}</pre>}
              <button type="button" onClick={() => void store.getState().resolveApproval('deny')}>
                Don't allow
              </button>
              <button type="button" onClick={() => void store.getState().resolveApproval('allow_session')}>
                Allow for this chat
              </button>
              <button type="button" onClick={() => void store.getState().resolveApproval('allow')}>
                Allow once
              </button>
            </section>
          )}
          {state.uploads.length > 0 && (
            <ul className="remote-workspace__uploads">
              {state.uploads.map((upload) => (
                <li key={upload.uploadId} title={upload.message ?? upload.hostPath ?? undefined}>
                  {uploadChipText(upload)}
                </li>
              ))}
            </ul>
          )}
          {!state.activeConversationId && state.agents.length > 1 && (
            <label className="remote-workspace__agent">
              Choose an agent
              <select
                name="remote-agent"
                value={agentId ?? ''}
                onChange={(event) => store.getState().selectAgent(event.target.value)}
              >
                {state.agents.map((agent) => (
                  <option key={agent.id} value={agent.id}>
                    {agent.name}
                  </option>
                ))}
              </select>
            </label>
          )}
          <div className="remote-workspace__composer">
            <textarea
              name="remote-message"
              value={draft}
              placeholder={connected ? `Message an agent on ${name}…` : `${name} is offline.`}
              onChange={(event) => setDraft(event.target.value)}
              onKeyDown={(event) => {
                if (event.key === 'Enter' && !event.shiftKey) {
                  event.preventDefault();
                  send();
                }
              }}
            />
            <input
              ref={fileInput}
              type="file"
              hidden
              multiple
              onChange={(event) => {
                void sendFiles(event.target.files);
                event.target.value = '';
              }}
            />
            <button type="button" disabled={!connected} onClick={() => fileInput.current?.click()}>
              {`Send a file to ${name}`}
            </button>
            <button type="button" disabled={!connected} onClick={() => setBrowsing(true)}>
              {`Browse folders on ${name}`}
            </button>
            {running ? (
              <button type="button" onClick={() => void store.getState().cancelTurn()}>
                Stop
              </button>
            ) : (
              <button type="button" disabled={!canSend} onClick={send}>
                Send
              </button>
            )}
          </div>
        </main>
      </div>
      {browsing && <FolderBrowser store={store} name={name} onClose={() => setBrowsing(false)} />}
    </div>
  );
}
