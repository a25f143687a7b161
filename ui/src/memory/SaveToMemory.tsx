// The Memory drawer's save: the working brief into its linked pack (or a new one), into a new
// pack, or into a chosen pack, with the outcome as a short notice.
import { useEffect, useState } from 'react';
import { listMemoryBankPacks, type MemoryPack } from './memory-packs';
import { announceMemoryPacksChanged, MEMORY_PACKS_CHANGED_EVENT } from './memory-events';
import { appReconcilerDeps, windowMemoryModels } from './queue-driver';
import { briefHasUnsavedChanges, saveConversationToMemory } from './save-to-memory';
import type { WorkingBrief } from './working-briefs';

export const SAVE_FAILED = 'Memory pack save failed';

const LINKED = '';
const NEW_PACK = 'new';

/** The notice of a save by what was chosen. */
function savedNotice(choice: string): string {
  if (choice === NEW_PACK) return 'Memory pack created';
  return choice === LINKED ? 'Memory pack updated' : 'Memory pack merged';
}

export function SaveToMemory(props: { conversationId: string; brief: WorkingBrief | null; onSaved(brief: WorkingBrief): void }) {
  const { conversationId, brief } = props;
  const [packs, setPacks] = useState<MemoryPack[]>([]);
  const [choice, setChoice] = useState(LINKED);
  const [saving, setSaving] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);

  useEffect(() => {
    const load = () => {
      listMemoryBankPacks()
        .then(setPacks)
        .catch(() => setPacks([]));
    };
    load();
    window.addEventListener(MEMORY_PACKS_CHANGED_EVENT, load);
    return () => window.removeEventListener(MEMORY_PACKS_CHANGED_EVENT, load);
  }, []);

  const save = () => {
    setSaving(true);
    setNotice(null);
    saveConversationToMemory(conversationId, windowMemoryModels(), appReconcilerDeps, {
      targetPackId: choice === LINKED || choice === NEW_PACK ? null : choice,
      forceNewPack: choice === NEW_PACK,
    })
      .then((saved) => {
        props.onSaved(saved.brief);
        setNotice(`${savedNotice(choice)}: ${saved.pack.title}`);
        setChoice(LINKED);
        announceMemoryPacksChanged();
      })
      .catch(() => setNotice(SAVE_FAILED))
      .finally(() => setSaving(false));
  };

  const linked = packs.find((pack) => pack.id === brief?.linked_pack_id);
  return (
    <section className="working-brief__save" aria-label="Save to memory pack">
      {linked ? (
        <p className="working-brief__linked">
          {`Saved to ${linked.title}`}
          {brief && briefHasUnsavedChanges(brief) ? <span className="working-brief__unsaved"> · Unsaved changes</span> : null}
        </p>
      ) : null}
      <select aria-label="Memory pack to save into" value={choice} onChange={(event) => setChoice(event.target.value)}>
        <option value={LINKED}>{linked ? linked.title : 'A new pack for this conversation'}</option>
        <option value={NEW_PACK}>A new pack</option>
        {packs
          .filter((pack) => pack.id !== linked?.id)
          .map((pack) => (
            <option key={pack.id} value={pack.id}>
              {pack.title}
            </option>
          ))}
      </select>
      <button type="button" disabled={saving} onClick={save}>
        {saving ? 'Saving…' : 'Save to Memory'}
      </button>
      {notice ? (
        <p className="working-brief__notice" role="status">
          {notice}
        </p>
      ) : null}
    </section>
  );
}
