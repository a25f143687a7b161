// What the user adds to or changes in a pack by hand in the Memory Bank, each as the pack's next
// revision.
import { createId } from '../data/ids';
import { getMemoryPackById, PACK_NOT_FOUND, writePackRevision, type MemoryPack } from './memory-packs';
import { collapseItemText, withSavedItem, type PackItemEdit } from './pack-items';
import { normaliseMemoryPackState } from './pack-state';
import { TARGET_PACK_ARCHIVED } from './save-to-memory';

export const PACK_ITEM_VALUE_REQUIRED = 'Add something for this pack to remember.';

/** Adds an item to the pack, or changes the one named by `itemId`. */
export async function savePackItem(packId: string, edit: PackItemEdit): Promise<MemoryPack> {
  const value = collapseItemText(edit.value);
  if (!value) throw new Error(PACK_ITEM_VALUE_REQUIRED);
  const pack = await getMemoryPackById(packId);
  if (!pack) throw new Error(PACK_NOT_FOUND);
  if (pack.archived) throw new Error(TARGET_PACK_ARCHIVED);
  const state = pack.current_revision?.state ?? normaliseMemoryPackState({});
  const next = withSavedItem(state, edit, collapseItemText(edit.key), value, () => createId());
  return writePackRevision(pack.id, next, {
    reason: edit.itemId ? 'edit-memory' : 'add-memory',
    briefId: pack.current_revision?.created_from_brief_id ?? null,
    sourceConversationId: pack.current_revision?.source_conversation_id ?? null,
  });
}
