// The form that saves a new sender group: a name and its senders, one a line. Inside a route's
// set-up it knows the connection, so a line is just the sender's id on that platform.
import { useState } from 'react';
import { errorMessage } from '../../lib/backend';
import type { SenderGroup } from '../../data/sender-groups';
import { platformInfo } from './platforms';
import { parseConnectionSenderLines, parseSenderLines } from './sender-group-ids';
import { useSenderGroupsStore } from './sender-groups-store';

export function SenderGroupForm(props: {
  /** The connection the senders write from; without one each line is a full identity. */
  connection?: { platform: string; id: string };
  submitLabel: string;
  onSaved?(group: SenderGroup): void;
}) {
  const [name, setName] = useState('');
  const [senders, setSenders] = useState('');
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const { connection } = props;
  const members = connection
    ? parseConnectionSenderLines(senders, connection.platform, connection.id)
    : parseSenderLines(senders);

  const save = async () => {
    setSaving(true);
    setError(null);
    try {
      const group = await useSenderGroupsStore.getState().addSenderGroup({ name, members });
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
      <label>
        {connection
          ? `Senders, one a line: ${platformInfo(connection.platform)?.senderHint ?? 'sender id'}, then an optional label`
          : 'Senders (one a line: platform:connection:sender, then an optional label)'}
        <textarea
          name="sender-group-senders"
          value={senders}
          onChange={(event) => setSenders(event.target.value)}
        />
      </label>
      {error && <p className="sender-group-form__error">{error}</p>}
      <button type="button" disabled={saving || members.length === 0} onClick={() => void save()}>
        {props.submitLabel}
      </button>
    </div>
  );
}
