// Where a pack is mounted, with an Unmount per owner and a form that mounts it on a
// conversation, chat folder, agent, scheduled job or working style.
import { useCallback, useEffect, useState } from 'react';
import { errorMessage } from '../lib/backend';
import type { MemoryOwnerType } from './attached-packs';
import { BankOutcome } from './BankOutcome';
import { MEMORY_PACKS_CHANGED_EVENT } from './memory-events';
import { listMemoryBankMounts } from './memory-mounts';
import { changePackMount, type MountChange } from './mount-changes';
import { listMountOwners, MOUNTABLE_KINDS, namedMounts, type MountOwner } from './mount-owners';

type NamedMount = Awaited<ReturnType<typeof namedMounts>>[number];

export function PackMounts({ packId, archived }: { packId: string; archived: boolean }) {
  const [mounts, setMounts] = useState<NamedMount[] | null>(null);
  const [kind, setKind] = useState<MemoryOwnerType>('conversation');
  const [owners, setOwners] = useState<MountOwner[]>([]);
  const [ownerId, setOwnerId] = useState('');
  const [failure, setFailure] = useState<string | null>(null);

  const load = useCallback(() => {
    listMemoryBankMounts({ packId })
      .then(namedMounts)
      .then(setMounts)
      .catch((error: unknown) => setFailure(errorMessage(error)));
  }, [packId]);
  useEffect(() => {
    load();
    window.addEventListener(MEMORY_PACKS_CHANGED_EVENT, load);
    return () => window.removeEventListener(MEMORY_PACKS_CHANGED_EVENT, load);
  }, [load]);

  useEffect(() => {
    setOwnerId('');
    listMountOwners(kind)
      .then(setOwners)
      .catch(() => setOwners([]));
  }, [kind]);

  const change = async (action: MountChange, ownerType: MemoryOwnerType, id: string) => {
    setFailure(null);
    try {
      await changePackMount(action, ownerType, id, packId);
    } catch (error) {
      setFailure(errorMessage(error));
    }
    load();
  };

  const mountedHere = new Set((mounts ?? []).filter((mount) => mount.ownerType === kind).map((mount) => mount.ownerId));
  const offered = owners.filter((owner) => !mountedHere.has(owner.ownerId));
  return (
    <section className="memory-bank__mounts" aria-label="Mounts">
      {mounts === null ? null : mounts.length === 0 ? (
        <p className="memory-bank__empty">Not mounted anywhere.</p>
      ) : (
        <ul>
          {mounts.map((mount) => (
            <li key={`${mount.ownerType}:${mount.ownerId}`} data-owner={`${mount.ownerType}:${mount.ownerId}`}>
              <span>{`${mount.noun}: ${mount.label}`}</span>{' '}
              <button type="button" onClick={() => void change('detach', mount.ownerType, mount.ownerId)}>
                Unmount
              </button>
            </li>
          ))}
        </ul>
      )}
      {archived ? null : (
        <form
          className="memory-bank__mount-form"
          onSubmit={(event) => {
            event.preventDefault();
            if (ownerId) void change('attach', kind, ownerId);
          }}
        >
          <select aria-label="Mount on" name="mount-kind" value={kind} onChange={(event) => setKind(event.target.value as MemoryOwnerType)}>
            {MOUNTABLE_KINDS.map((option) => (
              <option key={option.ownerType} value={option.ownerType}>
                {option.noun}
              </option>
            ))}
          </select>
          <select aria-label="Owner" name="mount-owner" value={ownerId} onChange={(event) => setOwnerId(event.target.value)}>
            <option value="">Choose…</option>
            {offered.map((owner) => (
              <option key={owner.ownerId} value={owner.ownerId}>
                {owner.label}
              </option>
            ))}
          </select>
          <button type="submit" disabled={!ownerId}>
            Mount
          </button>
        </form>
      )}
      <BankOutcome failure={failure} />
    </section>
  );
}
