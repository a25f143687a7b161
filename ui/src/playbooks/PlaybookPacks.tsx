// The memory packs attached to a saved playbook: every run of it carries them.
import { useCallback, useEffect, useState } from 'react';
import { errorMessage } from '../lib/backend';
import {
  attachPackToOwner,
  detachPackFromOwner,
  listMemoryBankMounts,
  listMemoryBankPacks,
  type MemoryPack,
} from '../memory';

export function PlaybookPacks({ playbookId }: { playbookId: string }) {
  const [packs, setPacks] = useState<MemoryPack[]>([]);
  const [attached, setAttached] = useState<Set<string>>(new Set());
  const [error, setError] = useState<string | null>(null);
  const load = useCallback(async () => {
    const [all, mounts] = await Promise.all([
      listMemoryBankPacks(),
      listMemoryBankMounts({ ownerType: 'playbook', ownerId: playbookId }),
    ]);
    setPacks(all);
    setAttached(new Set(mounts.map((mount) => mount.pack_id)));
  }, [playbookId]);
  useEffect(() => {
    void load().catch((failure: unknown) => setError(errorMessage(failure)));
  }, [load]);
  const toggle = async (packId: string, on: boolean) => {
    try {
      const mounts = on
        ? await attachPackToOwner('playbook', playbookId, packId)
        : await detachPackFromOwner('playbook', playbookId, packId);
      setAttached(new Set(mounts.map((mount) => mount.pack_id)));
      setError(null);
    } catch (failure) {
      setError(errorMessage(failure));
    }
  };
  return (
    <section className="playbook-packs" aria-label="Memory packs">
      <h3>Memory packs</h3>
      {packs.length === 0 ? <p>No memory packs yet. Save one from a chat in the Memory Bank.</p> : null}
      <ul>
        {packs.map((pack) => (
          <li key={pack.id}>
            <label>
              <input
                type="checkbox"
                name={`playbook-pack-${pack.id}`}
                checked={attached.has(pack.id)}
                onChange={(event) => void toggle(pack.id, event.target.checked)}
              />
              {pack.title}
            </label>
          </li>
        ))}
      </ul>
      {error ? <p role="alert">{error}</p> : null}
    </section>
  );
}
