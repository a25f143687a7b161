import { useCallback, useEffect, useState } from 'react';
import { errorMessage, listen } from '../../lib/backend';
import {
  describeMcpServerEndpoint,
  listConnectedMcpTools,
  listMcpServers,
  loadMcpServers,
  MCP_SERVER_STATUS_EVENT,
  type McpServerConfig,
  type McpServerStatus,
  removeMcpServer,
  saveMcpServer,
  setMcpServerConnected,
} from '../../tools';
import { configFromDraft, draftFromConfig, EMPTY_DRAFT, type McpServerDraft } from './mcp-server-draft';

const newServerId = () => `mcp-${crypto.randomUUID().slice(0, 8)}`;

/** The outside MCP servers whose tools the chat offers: add, edit, connect and remove them. */
export function McpServersSettings() {
  const [servers, setServers] = useState<McpServerConfig[]>([]);
  const [connected, setConnected] = useState<Set<string>>(new Set());
  // The tools of each connected server, by their own names.
  const [tools, setTools] = useState<Record<string, string[]>>({});
  // Why a server stopped on its own, by id, as the backend told.
  const [stopped, setStopped] = useState<Record<string, string>>({});
  const [draft, setDraft] = useState<McpServerDraft | null>(null);
  // The id a server added with the open form is saved under, so that saving again after a failed
  // save changes the server that try stored rather than adding another.
  const [newId, setNewId] = useState(newServerId);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<{ text: string; error: boolean } | null>(null);

  const refresh = useCallback(async () => {
    const [saved, live, offered] = await Promise.all([
      loadMcpServers(),
      listMcpServers(),
      // The tool names are an extra: the list stands without them.
      listConnectedMcpTools().catch(() => []),
    ]);
    setServers(saved);
    setConnected(new Set(live.map((server) => server.id)));
    const byServer: Record<string, string[]> = {};
    for (const { serverId, tool } of offered) (byServer[serverId] ??= []).push(tool.name);
    setTools(byServer);
  }, []);

  useEffect(() => {
    let current = true;
    let unlisten: (() => void) | undefined;
    listen<McpServerStatus>(MCP_SERVER_STATUS_EVENT, (status) => {
      if (!current) return;
      setStopped((previous) => ({ ...previous, [status.server_id]: status.error }));
      refresh().catch(() => undefined);
    }).then((stop) => (current ? (unlisten = stop) : stop()), () => undefined);
    refresh().catch((error: unknown) => current && setMessage({ text: errorMessage(error), error: true }));
    return () => {
      current = false;
      unlisten?.();
    };
  }, [refresh]);

  /** What the row says of the server, and what its button does about it. */
  const stateOf = (server: McpServerConfig) => {
    if (connected.has(server.id)) return { text: 'Connected', action: 'Disconnect' };
    if (!server.enabled) return { text: 'Not connected', action: 'Connect' };
    const cause = stopped[server.id];
    return { text: cause ? `Disconnected: ${cause}` : 'Disconnected', action: 'Reconnect' };
  };

  const run = async (work: () => Promise<string | void>) => {
    setBusy(true);
    setMessage(null);
    try {
      const text = await work();
      if (text) setMessage({ text, error: false });
    } catch (error) {
      setMessage({ text: errorMessage(error), error: true });
    } finally {
      await refresh().catch(() => undefined);
      setBusy(false);
    }
  };

  const submit = () =>
    run(async () => {
      if (!draft) return;
      const previous = servers.find((server) => server.id === (draft.id ?? newId)) ?? null;
      const { config, secrets } = configFromDraft(draft, previous, newId);
      await saveMcpServer(config, secrets);
      setDraft(null);
      return config.enabled ? `Connected ${config.name}.` : `Saved ${config.name}.`;
    });

  const update = (change: Partial<McpServerDraft>) => setDraft((current) => current && { ...current, ...change });

  return (
    <section className="settings-section" aria-label="MCP servers">
      <h2>MCP servers</h2>
      <p className="settings-hint">
        Outside MCP servers add their tools to the chat. Secret values are kept in the system keychain.
      </p>
      {message && (
        <p className={message.error ? 'settings-error' : 'settings-hint'} role={message.error ? 'alert' : 'status'}>
          {message.text}
        </p>
      )}
      <ul className="mcp-servers">
        {servers.map((server) => (
          <li key={server.id} data-mcp-server-id={server.id}>
            <strong>{server.name}</strong> <code>{describeMcpServerEndpoint(server)}</code>{' '}
            <span data-field="state">{stateOf(server).text}</span>{' '}
            {connected.has(server.id) && tools[server.id] && (
              <span className="settings-hint" data-field="tools">{`Tools: ${tools[server.id]?.join(', ')}`}</span>
            )}{' '}
            <button
              type="button"
              disabled={busy}
              onClick={() => run(() => setMcpServerConnected(server, !connected.has(server.id)))}
            >
              {stateOf(server).action}
            </button>
            <button type="button" disabled={busy} onClick={() => setDraft(draftFromConfig(server))}>
              Edit
            </button>
            <button type="button" disabled={busy} onClick={() => run(() => removeMcpServer(server))}>
              Remove
            </button>
          </li>
        ))}
      </ul>
      {!draft && (
        <button
          type="button"
          disabled={busy}
          onClick={() => {
            setNewId(newServerId());
            setDraft({ ...EMPTY_DRAFT });
          }}
        >
          Add MCP server
        </button>
      )}
      {draft && (
        <form
          className="mcp-server-form"
          aria-label={draft.id ? 'Edit MCP server' : 'Add MCP server'}
          onSubmit={(event) => {
            event.preventDefault();
            void submit();
          }}
        >
          <label>
            Name <input name="name" value={draft.name} onChange={(event) => update({ name: event.target.value })} />
          </label>
          <label>
            Transport{' '}
            <select
              name="transport"
              value={draft.transport}
              onChange={(event) => update({ transport: event.target.value === 'http' ? 'http' : 'stdio' })}
            >
              <option value="stdio">Command (stdio)</option>
              <option value="http">URL (Streamable HTTP)</option>
            </select>
          </label>
          {draft.transport === 'stdio' ? (
            <>
              <label>
                Command{' '}
                <input name="command" value={draft.command} onChange={(event) => update({ command: event.target.value })} />
              </label>
              <label>
                Arguments, one per line{' '}
                <textarea name="args" value={draft.argsText} onChange={(event) => update({ argsText: event.target.value })} />
              </label>
              <label>
                Working folder <input name="cwd" value={draft.cwd} onChange={(event) => update({ cwd: event.target.value })} />
              </label>
            </>
          ) : (
            <label>
              URL <input name="url" value={draft.url} onChange={(event) => update({ url: event.target.value })} />
            </label>
          )}
          <label>
            {draft.transport === 'stdio' ? 'Secret environment values (NAME=value)' : 'Secret headers (Name: value)'}{' '}
            <textarea
              name="secrets"
              value={draft.secretsText}
              placeholder={draft.id ? 'Leave empty to keep the stored values' : ''}
              onChange={(event) => update({ secretsText: event.target.value })}
            />
          </label>
          <label>
            <input
              type="checkbox"
              name="enabled"
              checked={draft.enabled}
              onChange={(event) => update({ enabled: event.target.checked })}
            />{' '}
            Connect now and at every start
          </label>
          <button type="submit" disabled={busy}>
            Save
          </button>
          <button type="button" onClick={() => setDraft(null)}>
            Cancel
          </button>
        </form>
      )}
    </section>
  );
}
