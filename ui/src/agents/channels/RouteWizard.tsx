// The wizard that adds a remote route: platform, connection, destination, access and name.
import { useEffect, useRef, useState } from 'react';
import { errorMessage } from '../../lib/backend';
import { ANYONE_GROUP_ID } from '../../data/sender-groups';
import { useChannelsStore } from './channels-store';
import { platformInfo, ROUTE_PLATFORMS } from './platforms';
import {
  connectionName,
  connectionStatusLine,
  connectFailureHint,
  type RemoteRoute,
} from './route-rules';
import {
  accessChoices,
  canContinue,
  choosePlatform,
  emptyRouteDraft,
  nextStep,
  preselectedConnection,
  ROUTE_WIZARD_STEPS,
  routeInputOf,
  type RouteWizardDraft,
} from './route-wizard';
import { RecentChatsPicker } from './RecentChatsPicker';
import { SenderGroupForm } from './SenderGroupForm';
import { SenderGroupPicker } from './SenderGroupPicker';
import { useSenderGroupsStore } from './sender-groups-store';
import { WhatsAppQrCode } from './WhatsAppQrCode';

function NewConnection(props: { platform: string; onCreated(id: string): void }) {
  const info = platformInfo(props.platform);
  const [name, setName] = useState('');
  const [token, setToken] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const create = async () => {
    setBusy(true);
    setError(null);
    const store = useChannelsStore.getState();
    try {
      const added = await store.addConnectedChannel({
        name: connectionName(name, props.platform),
        platform: props.platform,
        token,
        triggerWord: '',
      });
      // The token now lives in the keychain; it does not stay on screen.
      setName('');
      setToken('');
      props.onCreated(added.id);
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="route-wizard__new">
      {info && (
        <ol className="route-wizard__steps">
          {info.steps.map((step) => (
            <li key={step}>{step}</li>
          ))}
        </ol>
      )}
      <label>
        Connection name
        <input
          name="connection-name"
          value={name}
          placeholder={info?.defaultConnectionName}
          onChange={(event) => setName(event.target.value)}
        />
      </label>
      {info?.tokenLabel && (
        <label>
          {info.tokenLabel}
          <input
            name="connection-token"
            type="password"
            value={token}
            onChange={(event) => setToken(event.target.value)}
          />
        </label>
      )}
      {error && (
        <div className="route-wizard__error" role="alert">
          <p>{error}</p>
          <p>{`${connectFailureHint(props.platform)} The connection was not saved.`}</p>
        </div>
      )}
      <button
        type="button"
        disabled={busy || (info?.tokenLabel != null && token.trim() === '')}
        onClick={() => void create()}
      >
        {info?.createLabel ?? 'Create new'}
      </button>
    </div>
  );
}

export function RouteWizard(props: {
  /** The route a duplicate starts from. */
  initial?: RemoteRoute;
  /** Called with the saved route, before the wizard closes. */
  onSaved?(route: RemoteRoute): void;
  onClose(): void;
}) {
  const connections = useChannelsStore((state) => state.connections);
  const qrCodes = useChannelsStore((state) => state.qrCodes);
  const pairingCode = useChannelsStore((state) => state.pairingCode);
  const groups = useSenderGroupsStore((state) => state.groups);
  const [draft, setDraft] = useState<RouteWizardDraft>(() =>
    props.initial
      ? {
          ...emptyRouteDraft(),
          platform: props.initial.platform,
          connectionId: props.initial.channelId,
          address: props.initial.address,
          triggerWord: props.initial.triggerWord ?? '',
          access: props.initial.senderGroupIds.includes(ANYONE_GROUP_ID) ? 'anyone' : 'restrict',
          groupIds: props.initial.senderGroupIds.filter((id) => id !== ANYONE_GROUP_ID),
          name: `${props.initial.name} Copy`,
        }
      : emptyRouteDraft(),
  );
  const [groupFormOpen, setGroupFormOpen] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const created = useRef<string[]>([]);
  const saved = useRef<string | null>(null);
  const update = (changes: Partial<RouteWizardDraft>) => setDraft({ ...draft, ...changes });

  useEffect(() => {
    void Promise.all([
      useChannelsStore.getState().loadChannels(),
      useSenderGroupsStore.getState().loadSenderGroups(),
    ]).catch((failure: unknown) => setError(errorMessage(failure)));
  }, []);

  // Connections made here that no saved route uses go when the wizard closes, except a WhatsApp
  // phone the user linked: removing it would log the device out, and only the phone links it
  // again. It stays among the unused connections.
  useEffect(
    () => () => {
      const store = useChannelsStore.getState();
      const linked = new Set(
        store.connections
          .filter((connection) => connection.platform === 'whatsapp' && connection.connected)
          .map((connection) => connection.id),
      );
      for (const id of created.current) {
        if (id !== saved.current && !linked.has(id)) void store.removeChannel(id).catch(() => undefined);
      }
    },
    [],
  );

  useEffect(() => {
    if (draft.step !== 1) return;
    const chosen = preselectedConnection(draft, connections);
    if (chosen !== draft.connectionId) setDraft({ ...draft, connectionId: chosen });
  }, [draft, connections]);

  const save = async () => {
    setSaving(true);
    setError(null);
    try {
      const route = await useChannelsStore.getState().addChannelPreset(routeInputOf(draft));
      saved.current = route.channelId;
      props.onSaved?.(route);
      props.onClose();
    } catch (failure) {
      setError(errorMessage(failure));
      setSaving(false);
    }
  };

  const platformConnections = connections.filter((c) => c.platform === draft.platform);
  const savedGroups = groups.filter((group) => !group.builtin);
  const toggleGroup = (id: string) =>
    update({
      groupIds: draft.groupIds.includes(id)
        ? draft.groupIds.filter((groupId) => groupId !== id)
        : [...draft.groupIds, id],
    });
  const info = draft.platform ? platformInfo(draft.platform) : null;
  const last = draft.step === ROUTE_WIZARD_STEPS.length - 1;
  const step = ROUTE_WIZARD_STEPS[draft.step]!;

  return (
    <div className="route-wizard" role="dialog" aria-label="New Remote Route">
      <h3>New Remote Route</h3>
      <p>Create a reusable route for Discord, Telegram, or WhatsApp.</p>
      <h4>{step.title}</h4>
      <p className="route-wizard__hint">{step.hint}</p>

      {draft.step === 0 &&
        ROUTE_PLATFORMS.map((platform) => (
          <button
            key={platform.id}
            type="button"
            aria-pressed={draft.platform === platform.id}
            onClick={() => setDraft(choosePlatform(draft, platform.id))}
          >
            {platform.label}
          </button>
        ))}

      {draft.step === 1 && draft.platform && (
        <>
          {platformConnections.map((connection) => {
            const qrCode = connection.pending ? qrCodes[connection.id] : undefined;
            return (
              <div key={connection.id} className="route-wizard__connection">
                <label>
                  <input
                    type="radio"
                    name="route-connection"
                    checked={draft.connectionId === connection.id}
                    onChange={() => update({ connectionId: connection.id })}
                  />
                  {connection.name}
                </label>
                <span className="route-wizard__status">{connectionStatusLine(connection)}</span>
                {qrCode && (
                  <div className="route-wizard__qr">
                    <WhatsAppQrCode code={qrCode} size={200} />
                    <p>Scan with WhatsApp on your phone</p>
                  </div>
                )}
                {connection.pending && connection.platform === 'whatsapp' && pairingCode && (
                  <p className="route-wizard__pairing-code">Pairing code: {pairingCode}</p>
                )}
                {!connection.connected && !connection.pending && (
                  <button
                    type="button"
                    onClick={() =>
                      void useChannelsStore
                        .getState()
                        .connectChannel(connection.id)
                        .catch(() => undefined)
                    }
                  >
                    Connect
                  </button>
                )}
              </div>
            );
          })}
          <NewConnection
            platform={draft.platform}
            onCreated={(id) => {
              created.current.push(id);
              update({ connectionId: id });
            }}
          />
        </>
      )}

      {draft.step === 2 && (
        <>
          {draft.platform === 'whatsapp' && (
            <RecentChatsPicker
              connectionId={draft.connectionId}
              onPick={(address) => update({ address })}
            />
          )}
          <label>
            {info?.addressHint ?? 'Destination'}
            <input
              name="route-address"
              value={draft.address}
              onChange={(event) => update({ address: event.target.value })}
            />
          </label>
          <label>
            Trigger phrase (optional)
            <input
              name="route-trigger"
              value={draft.triggerWord}
              placeholder={draft.platform === 'whatsapp' ? '@vesk' : 'hey agent'}
              onChange={(event) => update({ triggerWord: event.target.value })}
            />
          </label>
        </>
      )}

      {draft.step === 3 && (
        <>
          {accessChoices(draft.platform).map((choice) => (
            <button
              key={choice.access}
              type="button"
              aria-pressed={draft.access === choice.access}
              onClick={() => update({ access: choice.access })}
            >
              {choice.label}
            </button>
          ))}
          <p className="route-wizard__hint">
            {accessChoices(draft.platform).find((choice) => choice.access === draft.access)?.hint}
          </p>
          {draft.access === 'restrict' && (
            <>
              <SenderGroupPicker
                groups={savedGroups}
                allGroups={groups}
                selected={draft.groupIds}
                onToggle={toggleGroup}
              />
              {savedGroups.length > 0 && (
                <button
                  type="button"
                  aria-expanded={groupFormOpen}
                  onClick={() => setGroupFormOpen(!groupFormOpen)}
                >
                  New sender group
                </button>
              )}
              {(groupFormOpen || savedGroups.length === 0) && draft.platform && draft.connectionId && (
                <SenderGroupForm
                  connection={{ platform: draft.platform, id: draft.connectionId }}
                  submitLabel="Save sender group"
                  onSaved={(group) => {
                    setGroupFormOpen(false);
                    setDraft((current) => ({ ...current, groupIds: [...current.groupIds, group.id] }));
                  }}
                />
              )}
            </>
          )}
        </>
      )}

      {last && (
        <label>
          Name
          <input
            name="route-name"
            value={draft.name}
            onChange={(event) => update({ name: event.target.value })}
          />
        </label>
      )}

      {error && <p className="route-wizard__error">{error}</p>}
      <div className="route-wizard__actions">
        <button type="button" onClick={props.onClose}>
          Cancel
        </button>
        {last ? (
          <button
            type="button"
            disabled={saving || !canContinue(draft, connections)}
            onClick={() => void save()}
          >
            {saving ? 'Creating…' : 'Create route'}
          </button>
        ) : (
          <button
            type="button"
            disabled={!canContinue(draft, connections)}
            onClick={() => setDraft(nextStep(draft, connections))}
          >
            Continue
          </button>
        )}
      </div>
    </div>
  );
}
