// The form that saves a sender group, new or edited: a name and its senders, one a line. Inside a
// route's set-up it knows the connection, so a line is just the sender's id on that platform.
import { useState } from 'react';
import { errorMessage } from '../../lib/backend';
import type { SenderGroup, SenderGroupMember } from '../../data/sender-groups';
import { platformInfo } from './platforms';
import { parseConnectionSenderLines, parseSenderLines } from './sender-group-ids';
import { useSenderGroupsStore } from './sender-groups-store';

/** The lines that list `members` in the form: the identity, then the label when there is one. */
function senderLines(members: readonly SenderGroupMember[]): string {
  return members.map((member) => [member.senderIdentity, member.label].filter(Boolean).join(' ')).join('\n');
}

export function SenderGroupForm(props: {
  /** The connection the senders write from; without one each line is a full identity. */
  connection?: { platform: string; id: string };
  /** The group being edited; without one the form adds a new group. */
  group?: SenderGroup;
  submitLabel: string;
  onSaved?(group: SenderGroup): void;
  onCancel?(): void;
}) {
  const { group: editing } = props;
  const [name, setName] = useState(editing?.name ?? '');
  const [senders, setSenders] = useState(editing ? senderLines(editing.members) : '');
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
      const store = useSenderGroupsStore.getState();
      if (editing) {
        await store.updateSenderGroup({ id: editing.id, name: name.trim() || null, builtin: false, members });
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
      {props.onCancel && (
        <button type="button" disabled={saving} onClick={props.onCancel}>
          Cancel
        </button>
      )}
    </div>
  );
}
