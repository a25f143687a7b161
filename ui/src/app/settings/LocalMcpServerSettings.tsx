import { useEffect, useState } from 'react';
import { errorMessage, invoke } from '../../lib/backend';
import type { LocalMcpServerInfo } from '../../lib/commands';

/** Copies `text`, saying on the button whether it worked. */
function CopyButton({ text, label }: { text: string; label: string }) {
  const [state, setState] = useState<'idle' | 'copied' | 'failed'>('idle');
  const copy = () => {
    const clipboard = navigator.clipboard as Clipboard | undefined;
    if (!clipboard) return setState('failed');
    clipboard.writeText(text).then(
      () => setState('copied'),
      () => setState('failed'),
    );
  };
  return (
    <button type="button" aria-label={label} onClick={copy}>
      {state === 'copied' ? 'Copied' : state === 'failed' ? 'Copy failed' : 'Copy'}
    </button>
  );
}

/**
 * Where other agent tools on this computer reach the local MCP server, and the authorization
 * header they send. Asking for the address starts the server; the token changes at each launch
 * of the application and stays hidden until revealed.
 */
export function LocalMcpServerSettings() {
  const [info, setInfo] = useState<LocalMcpServerInfo | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [revealed, setRevealed] = useState(false);

  useEffect(() => {
    let current = true;
    invoke('mcp_get_local_server_info').then(
      (answer) => current && setInfo(answer),
      (failure: unknown) => current && setError(errorMessage(failure)),
    );
    return () => {
      current = false;
    };
  }, []);

  return (
    <section className="settings-section" aria-label="Local MCP server">
      <h2>Local MCP server</h2>
      <p className="settings-hint">
        Other agent tools on this computer can drive Vesk Tarn through this server. The token
        changes every time Vesk Tarn starts.
      </p>
      {error && (
        <p className="settings-error" role="alert">
          {error}
        </p>
      )}
      {!info && !error && <p role="status">Starting the server…</p>}
      {info && (
        <dl className="mcp-server-info">
          <dt>Status</dt>
          <dd data-field="status">{info.running ? 'Running' : (info.error ?? 'Not running')}</dd>
          <dt>Address</dt>
          <dd>
            <code data-field="url">{info.url}</code>
            <CopyButton text={info.url} label="Copy address" />
          </dd>
          <dt>Authorization header</dt>
          <dd>
            <code data-field="authorization">
              {revealed ? info.authorization_header : `Bearer ${info.token_preview}`}
            </code>
            <button type="button" onClick={() => setRevealed((shown) => !shown)}>
              {revealed ? 'Hide token' : 'Reveal token'}
            </button>
            <CopyButton text={info.authorization_header} label="Copy authorization header" />
          </dd>
        </dl>
      )}
    </section>
  );
}
