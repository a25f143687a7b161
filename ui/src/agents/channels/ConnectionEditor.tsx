// The form that edits a connection: its name, bot token and default trigger phrase.
import { useState } from 'react';
import { errorMessage } from '../../lib/backend';
import { useChannelsStore } from './channels-store';
import { platformInfo } from './platforms';
import { connectFailureHint, type ChannelConnection } from './route-rules';

export function ConnectionEditor(props: { connection: ChannelConnection; onClose(): void }) {
  const { connection } = props;
  const tokenLabel = platformInfo(connection.platform)?.tokenLabel ?? null;
  const [name, setName] = useState(connection.name);
  const [token, setToken] = useState(connection.token ?? '');
  const [triggerWord, setTriggerWord] = useState(connection.triggerWord ?? '');
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const canSave = name.trim() !== '' && (tokenLabel === null || token.trim() !== '');

  const save = async () => {
    setSaving(true);
    setError(null);
    try {
      await useChannelsStore
        .getState()
        .updateChannel({ id: connection.id, name, platform: connection.platform, token, triggerWord });
      props.onClose();
    } catch (failure) {
      setError(errorMessage(failure));
      setSaving(false);
    }
  };

  return (
    <div className="connection-editor" role="dialog" aria-label="Edit Connection">
      <h3>Edit Connection</h3>
      <p>Update the account used by remote routes.</p>
      <label>
        Connection name
        <input name="connection-edit-name" value={name} onChange={(event) => setName(event.target.value)} />
      </label>
      {tokenLabel && (
        <label>
          Bot token
          <input
            name="connection-edit-token"
            type="password"
            value={token}
            onChange={(event) => setToken(event.target.value)}
          />
        </label>
      )}
      <label>
        Default trigger phrase (optional)
        <input
          name="connection-edit-trigger"
          value={triggerWord}
          onChange={(event) => setTriggerWord(event.target.value)}
        />
      </label>
      {error && (
        <div className="connection-editor__error" role="alert">
          <p>{error}</p>
          <p>{connectFailureHint(connection.platform)}</p>
        </div>
      )}
      <button type="button" onClick={props.onClose}>
        Cancel
      </button>
      <button type="button" disabled={saving || !canSave} onClick={() => void save()}>
        {saving ? 'Saving connection...' : 'Save'}
      </button>
    </div>
  );
}
