// The Memory drawer's choice of the packs a conversation carries: a checklist of the active packs,
// saved as one change of its mounts.
import { useCallback, useEffect, useState } from 'react';
import { errorMessage } from '../lib/backend';
import { MEMORY_PACKS_CHANGED_EVENT } from './memory-events';
import { listMemoryBankMounts } from './memory-mounts';
import { listMemoryBankPacks, type MemoryPack } from './memory-packs';
import { changeConversationPackSelection } from './mount-changes';

export function ConversationPacks({ conversationId }: { conversationId: string }) {
  const [packs, setPacks] = useState<MemoryPack[]>([]);
  const [chosen, setChosen] = useState<Set<string>>(new Set());
  const [saving, setSaving] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);

  const load = useCallback(() => {
    Promise.all([listMemoryBankPacks(), listMemoryBankMounts({ ownerType: 'conversation', ownerId: conversationId })])
      .then(([active, mounts]) => {
        setPacks(active);
        setChosen(new Set(mounts.map((mount) => mount.pack_id)));
      })
      .catch((error: unknown) => setFailure(errorMessage(error)));
  }, [conversationId]);
  useEffect(() => {
    load();
    window.addEventListener(MEMORY_PACKS_CHANGED_EVENT, load);
    return () => window.removeEventListener(MEMORY_PACKS_CHANGED_EVENT, load);
  }, [load]);

  const toggle = (packId: string) =>
    setChosen((current) => {
      const next = new Set(current);
      if (!next.delete(packId)) next.add(packId);
      return next;
    });

  const save = () => {
    setSaving(true);
    setFailure(null);
    changeConversationPackSelection(conversationId, [...chosen])
      .catch((error: unknown) => setFailure(errorMessage(error)))
      .finally(() => {
        setSaving(false);
        load();
      });
  };

  if (!packs.length) return null;
  return (
    <section className="working-brief__packs" aria-label="Memory Packs">
      <h4>Memory Packs</h4>
      <ul>
        {packs.map((pack) => (
          <li key={pack.id}>
            <label>
              <input type="checkbox" name={`pack-${pack.id}`} checked={chosen.has(pack.id)} onChange={() => toggle(pack.id)} />{' '}
              {pack.title}
            </label>
          </li>
        ))}
      </ul>
      <button type="button" disabled={saving} onClick={save}>
        Save Packs
      </button>
      {failure && (
        <p className="working-brief__error" role="alert">
          {failure}
        </p>
      )}
    </section>
  );
}
