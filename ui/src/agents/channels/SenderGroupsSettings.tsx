// Settings section "Sender Groups": who may address agents through a restricted route.
import { useEffect, useState } from 'react';
import type { SenderGroup } from '../../data/sender-groups';
import { errorMessage } from '../../lib/backend';
import { useAgentsStore } from '../agents-store';
import { useChannelsStore } from './channels-store';
import { senderGroupName } from './sender-group-picker';
import {
  BUILTIN_GROUP_TEXT,
  BUILTIN_LABEL,
  NO_SENDERS_LABEL,
  senderGroupCountLine,
  senderGroupSendersLine,
} from './sender-group-summary';
import { REMOVE_FROM_AGENTS_FIRST, senderGroupUse, usedByText } from './sender-group-uses';
import { SenderGroupForm } from './SenderGroupForm';
import { useSenderGroupsStore } from './sender-groups-store';

function DeleteGroupConfirm(props: { name: string; onConfirm(): void; onCancel(): void }) {
  return (
    <div className="sender-groups__confirm" role="alertdialog" aria-label="Delete this sender group?">
      <h3>Delete this sender group?</h3>
      <p>{`${props.name} will be removed. This can't be undone.`}</p>
      <button type="button" onClick={props.onCancel}>
        Cancel
      </button>
      <button type="button" onClick={props.onConfirm}>
        Delete group
      </button>
    </div>
  );
}

/** The element id of the section, for texts that send the user there. */
export const SENDER_GROUPS_ID = 'sender-groups';

export function SenderGroupsSettings() {
  const groups = useSenderGroupsStore((state) => state.groups);
  const bots = useAgentsStore((state) => state.bots);
  const names = useAgentsStore((state) => state.names);
  const routes = useChannelsStore((state) => state.routes);
  const [error, setError] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<SenderGroup | null>(null);
  const [editing, setEditing] = useState<SenderGroup | null>(null);

  useEffect(() => {
    void Promise.all([
      useSenderGroupsStore.getState().loadSenderGroups(),
      useChannelsStore.getState().loadChannels(),
      useChannelsStore.getState().loadChannelPresets(),
    ]).catch((failure: unknown) => setError(errorMessage(failure)));
  }, []);

  const remove = (id: string) => {
    setDeleting(null);
    void useSenderGroupsStore
      .getState()
      .removeSenderGroup(id)
      .then(
        () => setError(null),
        (failure: unknown) => setError(errorMessage(failure)),
      );
  };

  return (
    <section
      className="security-settings__part sender-groups"
      id={SENDER_GROUPS_ID}
      aria-label="Sender Groups"
    >
      <h3>Sender Groups</h3>
      <p className="settings-hint">
        Reusable allowlists of trusted senders. Attach to agents to gate who can message.
      </p>
      {error && <p className="sender-groups__error">{error}</p>}
      <ul className="sender-groups__list">
        {groups.map((group) => {
          const use = senderGroupUse(group.id, bots, names, routes);
          return (
            <li key={group.id} data-group={group.id}>
              <span className="sender-groups__name">{senderGroupName(group)}</span>{' '}
              {group.builtin ? (
                <>
                  <span className="sender-groups__badge">{BUILTIN_LABEL}</span>{' '}
                  <span className="sender-groups__senders">{BUILTIN_GROUP_TEXT}</span>
                </>
              ) : (
                <>
                  <span className="sender-groups__count">{senderGroupCountLine(group.members)}</span>{' '}
                  {group.members.length === 0 && (
                    <span className="sender-groups__badge">{NO_SENDERS_LABEL}</span>
                  )}{' '}
                  <span className="sender-groups__senders">{senderGroupSendersLine(group.members)}</span>
                </>
              )}
              {use.agents.length > 0 && (
                <>
                  {' · '}
                  <span className="sender-groups__used" title={`In use by ${use.agents.join(', ')}`}>
                    {usedByText(use.agents.length)}
                  </span>
                </>
              )}
              {!group.builtin && (
                <>
                  <button type="button" onClick={() => setEditing(group)}>
                    Edit
                  </button>
                  <button
                    type="button"
                    disabled={use.inUse}
                    title={use.inUse ? REMOVE_FROM_AGENTS_FIRST : undefined}
                    onClick={() => setDeleting(group)}
                  >
                    Delete...
                  </button>
                </>
              )}
              {editing?.id === group.id && (
                <SenderGroupForm
                  group={editing}
                  submitLabel="Save group"
                  onSaved={() => {
                    setEditing(null);
                    setError(null);
                  }}
                  onCancel={() => setEditing(null)}
                />
              )}
            </li>
          );
        })}
      </ul>
      {deleting && (
        <DeleteGroupConfirm
          name={senderGroupName(deleting)}
          onConfirm={() => remove(deleting.id)}
          onCancel={() => setDeleting(null)}
        />
      )}
      {!editing && <SenderGroupForm submitLabel="New sender group" />}
    </section>
  );
}
