// Settings section "Sender Groups": who may address agents through a restricted route.
import { useEffect, useState } from 'react';
import { errorMessage } from '../../lib/backend';
import { parseSenderLines } from './sender-group-ids';
import { useSenderGroupsStore } from './sender-groups-store';

export function SenderGroupsSettings() {
  const groups = useSenderGroupsStore((state) => state.groups);
  const [name, setName] = useState('');
  const [senders, setSenders] = useState('');
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    void useSenderGroupsStore
      .getState()
      .loadSenderGroups()
      .catch((failure: unknown) => setError(errorMessage(failure)));
  }, []);

  const attempt = (work: () => Promise<unknown>) =>
    void work().then(
      () => setError(null),
      (failure: unknown) => setError(errorMessage(failure)),
    );
  const add = () =>
    attempt(async () => {
      await useSenderGroupsStore
        .getState()
        .addSenderGroup({ name, members: parseSenderLines(senders) });
      setName('');
      setSenders('');
    });

  return (
    <section className="settings-section sender-groups" aria-label="Sender Groups">
      <h2>Sender Groups</h2>
      {error && <p className="sender-groups__error">{error}</p>}
      <ul className="sender-groups__list">
        {groups.map((group) => (
          <li key={group.id} data-group={group.id}>
            <span className="sender-groups__name">
              {group.builtin ? 'Anyone in this chat' : group.name || 'Untitled Group'}
            </span>{' '}
            <span className="sender-groups__count">
              {group.members.map((member) => member.label || member.senderIdentity).join(', ')}
            </span>
            {!group.builtin && (
              <button
                type="button"
                onClick={() => attempt(() => useSenderGroupsStore.getState().removeSenderGroup(group.id))}
              >
                Delete
              </button>
            )}
          </li>
        ))}
      </ul>
      <label>
        Group name
        <input name="sender-group-name" value={name} onChange={(event) => setName(event.target.value)} />
      </label>
      <label>
        Senders (one a line: platform:connection:sender, then an optional label)
        <textarea
          name="sender-group-senders"
          value={senders}
          onChange={(event) => setSenders(event.target.value)}
        />
      </label>
      <button type="button" onClick={add}>
        New sender group
      </button>
    </section>
  );
}
