// The form that edits a saved remote route.
import { useState } from 'react';
import { errorMessage } from '../../lib/backend';
import { useChannelsStore } from './channels-store';
import { platformInfo } from './platforms';
import { bareAddress, toggleRouteGroup, type RemoteRoute } from './route-rules';
import { RecentChatsPicker } from './RecentChatsPicker';
import { SenderGroupPicker } from './SenderGroupPicker';
import { SENDER_GROUPS_ID } from './SenderGroupsSettings';
import { useSenderGroupsStore } from './sender-groups-store';

/** Brings the sender groups of Security settings into view, their name field focused. */
function showSenderGroups() {
  const section = document.getElementById(SENDER_GROUPS_ID);
  section?.scrollIntoView?.({ block: 'start' });
  section?.querySelector<HTMLInputElement>('input')?.focus();
}

export function RouteEditor(props: { route: RemoteRoute; onClose(): void }) {
  const connections = useChannelsStore((state) => state.connections);
  const groups = useSenderGroupsStore((state) => state.groups);
  const [draft, setDraft] = useState({ ...props.route, address: bareAddress(props.route.address) });
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const platformConnections = connections.filter((c) => c.platform === draft.platform);
  const hasConnection = platformConnections.some((c) => c.id === draft.channelId);
  const canSave = draft.name.trim() !== '' && hasConnection && draft.address.trim() !== '';

  const save = async () => {
    setSaving(true);
    setError(null);
    try {
      await useChannelsStore.getState().updateChannelPreset(draft);
      props.onClose();
    } catch (failure) {
      setError(errorMessage(failure));
      setSaving(false);
    }
  };

  return (
    <div className="route-editor" role="dialog" aria-label="Edit Remote Route">
      <h3>Edit Remote Route</h3>
      <p>Update the destination, trigger phrase, or access for this route.</p>
      <label>
        Name
        <input
          name="route-edit-name"
          value={draft.name}
          onChange={(event) => setDraft({ ...draft, name: event.target.value })}
        />
      </label>
      <label>
        Connection
        <select
          name="route-edit-connection"
          value={hasConnection ? draft.channelId : ''}
          onChange={(event) => setDraft({ ...draft, channelId: event.target.value })}
        >
          <option value="">Choose a connection</option>
          {platformConnections.map((connection) => (
            <option key={connection.id} value={connection.id}>
              {connection.name}
            </option>
          ))}
        </select>
      </label>
      {!hasConnection && (
        <p className="route-editor__hint">
          This route needs a connection. Choose an existing connection above.
        </p>
      )}
      <label>
        Destination
        <input
          name="route-edit-address"
          value={draft.address}
          placeholder={platformInfo(draft.platform)?.addressHint}
          onChange={(event) => setDraft({ ...draft, address: event.target.value })}
        />
      </label>
      {draft.platform === 'whatsapp' && (
        <RecentChatsPicker
          connectionId={draft.channelId}
          onPick={(address) => setDraft({ ...draft, address })}
        />
      )}
      <label>
        Trigger phrase (optional)
        <input
          name="route-edit-trigger"
          value={draft.triggerWord ?? ''}
          onChange={(event) => setDraft({ ...draft, triggerWord: event.target.value })}
        />
      </label>
      <fieldset>
        <legend>Who can use this route</legend>
        {groups.length <= 1 && (
          <p>
            Create a sender group in{' '}
            <button type="button" className="route-editor__link" onClick={showSenderGroups}>
              Security settings
            </button>{' '}
            first.
          </p>
        )}
        <SenderGroupPicker
          groups={groups}
          allGroups={groups}
          selected={draft.senderGroupIds}
          onToggle={(id) =>
            setDraft({ ...draft, senderGroupIds: toggleRouteGroup(draft.senderGroupIds, id) })
          }
        />
      </fieldset>
      {error && <p className="route-editor__error">{error}</p>}
      <button type="button" onClick={props.onClose}>
        Cancel
      </button>
      <button type="button" disabled={saving || !canSave} onClick={() => void save()}>
        {saving ? 'Saving route…' : 'Save'}
      </button>
    </div>
  );
}
