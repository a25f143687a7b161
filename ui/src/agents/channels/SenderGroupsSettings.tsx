// Settings section "Sender Groups": who may address agents through a restricted route.
import { useEffect, useState } from 'react';
import { errorMessage } from '../../lib/backend';
import { senderGroupName } from './sender-group-picker';
import { SenderGroupForm } from './SenderGroupForm';
import { useSenderGroupsStore } from './sender-groups-store';

export function SenderGroupsSettings() {
  const groups = useSenderGroupsStore((state) => state.groups);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    void useSenderGroupsStore
      .getState()
      .loadSenderGroups()
      .catch((failure: unknown) => setError(errorMessage(failure)));
  }, []);

  const remove = (id: string) =>
    void useSenderGroupsStore
      .getState()
      .removeSenderGroup(id)
      .then(
        () => setError(null),
        (failure: unknown) => setError(errorMessage(failure)),
      );

  return (
    <section className="settings-section sender-groups" aria-label="Sender Groups">
      <h2>Sender Groups</h2>
      {error && <p className="sender-groups__error">{error}</p>}
      <ul className="sender-groups__list">
        {groups.map((group) => (
          <li key={group.id} data-group={group.id}>
            <span className="sender-groups__name">{senderGroupName(group)}</span>{' '}
            <span className="sender-groups__count">
              {group.members.map((member) => member.label || member.senderIdentity).join(', ')}
            </span>
            {!group.builtin && (
              <button type="button" onClick={() => remove(group.id)}>
                Delete
              </button>
            )}
          </li>
        ))}
      </ul>
      <SenderGroupForm submitLabel="New sender group" />
    </section>
  );
}
