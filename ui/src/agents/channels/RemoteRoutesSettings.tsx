// Settings section "Remote Routes": saved routes, connections no route uses yet, and the chat
// messages that came in lately.
import { useEffect, useState } from 'react';
import { errorMessage } from '../../lib/backend';
import { platformLabel } from '../agent-status';
import { useChannelsStore } from './channels-store';
import { needsToken, ROUTE_PLATFORM_IDS } from './platforms';
import {
  connectFailureHint,
  connectionStatusLine,
  routeConnection,
  type ChannelConnection,
  type RemoteRoute,
} from './route-rules';
import { ConnectionEditor } from './ConnectionEditor';
import { DeleteConfirm } from './DeleteConfirm';
import { RouteEditor } from './RouteEditor';
import { RouteWizard } from './RouteWizard';
import { routeAdmitsNobodyLine, routeSendersLine } from './sender-group-picker';
import { useSenderGroupsStore } from './sender-groups-store';
import { WhatsAppQrCode } from './WhatsAppQrCode';

export const REFUSED_MESSAGE_TEXT =
  'Refused: the sender is in none of the sender groups. No agent saw it and no reply was sent.';

function ConnectionRow(props: {
  connection: ChannelConnection;
  onEdit(): void;
  onError(text: string): void;
}) {
  const { connection } = props;
  const [confirming, setConfirming] = useState(false);
  const store = useChannelsStore.getState();
  const qrCode = useChannelsStore((state) =>
    connection.pending ? state.qrCodes[connection.id] : undefined,
  );
  const attempt = (work: () => Promise<void>) =>
    void work().catch((failure: unknown) => props.onError(errorMessage(failure)));
  const connect = () =>
    attempt(async () => {
      if (connection.connected) await store.disconnectChannel(connection.id);
      // A failed connect shows on the connection's own status line.
      await store.connectChannel(connection.id).catch(() => undefined);
    });
  return (
    <li className="remote-routes__connection" data-connection={connection.id}>
      <span className="remote-routes__name">{connection.name}</span>{' '}
      <span className="remote-routes__platform">{platformLabel(connection.platform)}</span>
      <div className="remote-routes__status">{connectionStatusLine(connection)}</div>
      {connection.error && (
        <div className="remote-routes__hint">{connectFailureHint(connection.platform)}</div>
      )}
      <button type="button" onClick={props.onEdit}>
        Edit
      </button>
      <button
        type="button"
        disabled={connection.pending || (needsToken(connection.platform) && !connection.token)}
        onClick={connect}
      >
        {qrCode ? 'Waiting for QR...' : connection.connected ? 'Reconnect' : 'Connect'}
      </button>
      <button
        type="button"
        disabled={!connection.connected && !connection.pending}
        onClick={() => attempt(() => store.disconnectChannel(connection.id))}
      >
        Disconnect
      </button>
      <button type="button" onClick={() => setConfirming(true)}>
        Delete
      </button>
      {qrCode && <WhatsAppQrCode code={qrCode} size={180} />}
      {confirming && (
        <DeleteConfirm
          title="Delete this connection?"
          text={`${connection.name} will be disconnected and removed. Routes using it must be updated first. This can't be undone.`}
          confirmLabel="Delete connection"
          onCancel={() => setConfirming(false)}
          onConfirm={() => {
            setConfirming(false);
            attempt(() => store.removeChannel(connection.id));
          }}
        />
      )}
    </li>
  );
}

export function RemoteRoutesSettings() {
  const connections = useChannelsStore((state) => state.connections);
  const routes = useChannelsStore((state) => state.routes);
  const inbound = useChannelsStore((state) => state.inbound);
  const senderGroups = useSenderGroupsStore((state) => state.groups);
  const [adding, setAdding] = useState(false);
  const [duplicating, setDuplicating] = useState<RemoteRoute | null>(null);
  const [editing, setEditing] = useState<RemoteRoute | null>(null);
  const [deleting, setDeleting] = useState<RemoteRoute | null>(null);
  const [editingConnection, setEditingConnection] = useState<ChannelConnection | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    const store = useChannelsStore.getState();
    void Promise.all([
      store.loadChannels(),
      store.loadChannelPresets(),
      useSenderGroupsStore.getState().loadSenderGroups(),
    ]).catch((failure: unknown) => setError(errorMessage(failure)));
  }, []);

  const shownRoutes = routes.filter((route) => ROUTE_PLATFORM_IDS.has(route.platform));
  const unused = connections.filter(
    (connection) =>
      ROUTE_PLATFORM_IDS.has(connection.platform) &&
      !routes.some((route) => route.channelId === connection.id),
  );
  const removeRoute = (id: string) => {
    setDeleting(null);
    void useChannelsStore
      .getState()
      .removeChannelPreset(id)
      .catch((failure: unknown) => setError(errorMessage(failure)));
  };
  const wizardOpen = adding || duplicating !== null;
  const closeWizard = () => {
    setAdding(false);
    setDuplicating(null);
  };

  return (
    <section className="settings-section remote-routes" aria-label="Remote Routes">
      <h2>Remote Routes</h2>
      <p>Reusable places where agents can respond from Discord, Telegram, or WhatsApp.</p>
      {error && <p className="remote-routes__error">{error}</p>}
      {shownRoutes.length === 0 ? (
        <div className="remote-routes__empty">
          <strong>No remote routes yet</strong>
          <p>Create a route when an agent or schedule should reply in a messaging app.</p>
          {!wizardOpen && (
            <button type="button" onClick={() => setAdding(true)}>
              New Remote Route
            </button>
          )}
        </div>
      ) : (
        <ul className="remote-routes__list">
          {shownRoutes.map((route) => {
            const connection = routeConnection(route, connections);
            const admitsNobody = routeAdmitsNobodyLine(route, senderGroups);
            return (
              <li key={route.id} className="remote-routes__route" data-route={route.id}>
                <span className={`remote-routes__dot${connection ? '' : ' is-warning'}`} />
                <span className="remote-routes__name">{route.name}</span>{' '}
                <span className="remote-routes__platform">{platformLabel(route.platform)}</span>
                <div className="remote-routes__address">
                  {route.triggerWord ? `${route.address} · ${route.triggerWord}` : route.address}
                </div>
                <div className="remote-routes__uses">
                  {connection ? `Uses ${connection.name}` : 'Connection needs attention'}
                </div>
                <div className="remote-routes__senders">
                  {routeSendersLine(route, senderGroups)}
                </div>
                {admitsNobody && (
                  <div className="remote-routes__warning" role="alert">
                    {admitsNobody}
                  </div>
                )}
                {connection && (
                  <div className="remote-routes__status">{connectionStatusLine(connection)}</div>
                )}
                <button type="button" onClick={() => setEditing(route)}>
                  Edit
                </button>
                <button type="button" onClick={() => setDuplicating(route)}>
                  Duplicate
                </button>
                <button type="button" onClick={() => setDeleting(route)}>
                  Delete...
                </button>
              </li>
            );
          })}
        </ul>
      )}
      {shownRoutes.length > 0 && !wizardOpen && (
        <button type="button" onClick={() => setAdding(true)}>
          Add
        </button>
      )}
      {wizardOpen && (
        <RouteWizard
          key={duplicating?.id ?? 'new'}
          initial={duplicating ?? undefined}
          onClose={closeWizard}
        />
      )}
      {editing && <RouteEditor key={editing.id} route={editing} onClose={() => setEditing(null)} />}
      {deleting && (
        <DeleteConfirm
          title="Delete this remote route?"
          text={`${deleting.name} will be removed. Agents using this route will need to be reconfigured. This can't be undone.`}
          confirmLabel="Delete route"
          onCancel={() => setDeleting(null)}
          onConfirm={() => removeRoute(deleting.id)}
        />
      )}

      {unused.length > 0 && (
        <>
          <h3>Unused connections</h3>
          <p>Connections created during route setup that are not used by a route yet.</p>
          <ul className="remote-routes__connections">
            {unused.map((connection) => (
              <ConnectionRow
                key={connection.id}
                connection={connection}
                onEdit={() => setEditingConnection(connection)}
                onError={setError}
              />
            ))}
          </ul>
        </>
      )}

      {editingConnection && (
        <ConnectionEditor
          key={editingConnection.id}
          connection={editingConnection}
          onClose={() => setEditingConnection(null)}
        />
      )}

      {inbound.length > 0 && (
        <>
          <h3>Recent messages</h3>
          <ul className="remote-routes__inbound">
            {[...inbound].reverse().map((message, index) => (
              <li key={`${inbound.length - index}`}>
                <span className="remote-routes__sender">
                  {message.sender_name || message.sender || 'Unknown sender'}
                </span>{' '}
                <span className="remote-routes__chat">{message.chat_id}</span>
                <div className="remote-routes__prompt">{message.prompt}</div>
                {message.refused && (
                  <div className="remote-routes__refused">{REFUSED_MESSAGE_TEXT}</div>
                )}
              </li>
            ))}
          </ul>
        </>
      )}
    </section>
  );
}
