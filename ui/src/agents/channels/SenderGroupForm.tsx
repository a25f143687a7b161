// The form that saves a sender group, new or edited: a name and its senders, one id a line on one
// connection. Inside a route's set-up the connection is the route's; elsewhere the user picks the
// platform, and the connection follows from it (asked only when the platform has several).
import { useState } from 'react';
import { errorMessage } from '../../lib/backend';
import type { SenderGroup, SenderGroupMember } from '../../data/sender-groups';
import { useChannelsStore } from './channels-store';
import { platformInfo, ROUTE_PLATFORMS } from './platforms';
import { parseConnectionSenderLines } from './sender-group-ids';
import { useSenderGroupsStore } from './sender-groups-store';

/** The platform and connection of an identity "platform:connection:sender". */
function identityPlace(identity: string): { platform: string; connectionId: string } | null {
  const [platform, connectionId, ...sender] = identity.split(':');
  return platform && connectionId && sender.length > 0 ? { platform, connectionId } : null;
}

/** The lines listing the members on `connectionId`: the sender's id, then the label when there is one. */
function senderLines(members: readonly SenderGroupMember[], platform: string, connectionId: string): string {
  const prefix = `${platform}:${connectionId}:`;
  return members
    .filter((member) => member.senderIdentity.startsWith(prefix))
    .map((member) => [member.senderIdentity.slice(prefix.length), member.label].filter(Boolean).join(' '))
    .join('\n');
}

function ConnectionChoice(props: {
  platform: string;
  connectionId: string | null;
  onPlatform(platform: string): void;
  onConnection(id: string): void;
}) {
  const connections = useChannelsStore((state) => state.connections);
  const ofPlatform = connections.filter((connection) => connection.platform === props.platform);
  const label = platformInfo(props.platform)?.label ?? props.platform;
  return (
    <>
      <label>
        Platform
        <select
          name="sender-group-platform"
          value={props.platform}
          onChange={(event) => props.onPlatform(event.target.value)}
        >
          {ROUTE_PLATFORMS.map((platform) => (
            <option key={platform.id} value={platform.id}>
              {platform.label}
            </option>
          ))}
        </select>
      </label>
      {ofPlatform.length > 1 && (
        <label>
          Connection
          <select
            name="sender-group-connection"
            value={props.connectionId ?? ''}
            onChange={(event) => props.onConnection(event.target.value)}
          >
            {ofPlatform.map((connection) => (
              <option key={connection.id} value={connection.id}>
                {connection.name}
              </option>
            ))}
          </select>
        </label>
      )}
      {ofPlatform.length === 0 && (
        <p className="sender-group-form__error">
          {`Connect a ${label} account under Remote Routes first: senders write to one.`}
        </p>
      )}
    </>
  );
}

export function SenderGroupForm(props: {
  /** The connection the senders write from; without one the form asks for the platform. */
  connection?: { platform: string; id: string };
  /** The group being edited; without one the form adds a new group. */
  group?: SenderGroup;
  submitLabel: string;
  onSaved?(group: SenderGroup): void;
  onCancel?(): void;
}) {
  const { group: editing } = props;
  // An edited group opens on the connection of its first member.
  const editedPlace = editing?.members.map((member) => identityPlace(member.senderIdentity)).find(Boolean) ?? null;
  const [name, setName] = useState(editing?.name ?? '');
  const [platform, setPlatform] = useState(props.connection?.platform ?? editedPlace?.platform ?? 'telegram');
  const [chosenConnection, setChosenConnection] = useState<string | null>(editedPlace?.connectionId ?? null);
  const [senders, setSenders] = useState(
    editing && editedPlace ? senderLines(editing.members, editedPlace.platform, editedPlace.connectionId) : '',
  );
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const firstOfPlatform = useChannelsStore(
    (state) => state.connections.find((connection) => connection.platform === platform)?.id ?? null,
  );
  const connectionId = props.connection?.id ?? chosenConnection ?? firstOfPlatform;
  const { members, problems } = connectionId
    ? parseConnectionSenderLines(senders, platform, connectionId)
    : { members: [], problems: [] };

  const save = async () => {
    setSaving(true);
    setError(null);
    try {
      const store = useSenderGroupsStore.getState();
      if (editing) {
        // Members on other connections than the one shown are kept as they are.
        const prefix = `${platform}:${connectionId}:`;
        const elsewhere = editing.members.filter((member) => !member.senderIdentity.startsWith(prefix));
        await store.updateSenderGroup({
          id: editing.id,
          name: name.trim() || null,
          builtin: false,
          members: [...elsewhere, ...members],
        });
        props.onSaved?.(useSenderGroupsStore.getState().groups.find((group) => group.id === editing.id) ?? editing);
        return;
      }
      const group = await store.addSenderGroup({ name, members });
      setName('');
      setSenders('');
      props.onSaved?.(group);
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className="sender-group-form">
      <label>
        Group name
        <input name="sender-group-name" value={name} onChange={(event) => setName(event.target.value)} />
      </label>
      {!props.connection && (
        <ConnectionChoice
          platform={platform}
          connectionId={connectionId}
          onPlatform={(chosen) => {
            setPlatform(chosen);
            setChosenConnection(null);
          }}
          onConnection={setChosenConnection}
        />
      )}
      <label>
        {`Senders, one a line: ${platformInfo(platform)?.senderHint ?? 'sender id'}, then an optional label`}
        <textarea
          name="sender-group-senders"
          value={senders}
          onChange={(event) => setSenders(event.target.value)}
        />
      </label>
      {problems.map((problem) => (
        <p key={problem} className="sender-group-form__error" role="alert">
          {problem}
        </p>
      ))}
      {error && <p className="sender-group-form__error">{error}</p>}
      <button
        type="button"
        disabled={saving || members.length === 0 || problems.length > 0}
        onClick={() => void save()}
      >
        {props.submitLabel}
      </button>
      {props.onCancel && (
        <button type="button" disabled={saving} onClick={props.onCancel}>
          Cancel
        </button>
      )}
    </div>
  );
}
