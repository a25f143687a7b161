// What the user tells a folder's memory pack by hand: items saved, edited and forgotten, each as
// the pack's next revision.
import { ensureFolderMemoryPackById, getFolderName } from '../data/folder-memory';
import { getFolderMemoryPack } from './folder-inbox';
import { folderPackBase } from './folder-pack-state';
import { getMemoryPackById, writePackRevision, type MemoryPack } from './memory-packs';
import type { MemoryPackState } from './pack-state';
import { collapseItemText, withSavedItem, type NewItemId, type PackItemEdit } from './pack-items';

export const FOLDER_ITEM_VALUE_REQUIRED = 'Add something for this folder to remember.';

export type FolderMemoryItemEdit = PackItemEdit;

async function writeFolderRevision(pack: MemoryPack, state: MemoryPackState, reason: string): Promise<MemoryPack> {
  return writePackRevision(pack.id, state, {
    reason,
    briefId: pack.current_revision?.created_from_brief_id ?? null,
    sourceConversationId: pack.current_revision?.source_conversation_id ?? null,
  });
}

const newItemId: NewItemId = (items) => `folder-memory-${Date.now()}-${items.length}`;

/** Adds an item to the folder's pack, or changes the one named by `itemId`. */
export async function saveFolderMemoryItem(folderId: string, edit: FolderMemoryItemEdit): Promise<MemoryPack> {
  const value = collapseItemText(edit.value);
  if (!value) throw new Error(FOLDER_ITEM_VALUE_REQUIRED);
  const packId = await ensureFolderMemoryPackById(folderId);
  const pack = await getMemoryPackById(packId);
  if (!pack) throw new Error('Failed to reload memory pack.');
  const state = folderPackBase(pack.current_revision?.state ?? null, await getFolderName(folderId));
  const next = withSavedItem(state, edit, collapseItemText(edit.key), value, newItemId);
  return writeFolderRevision(pack, next, edit.itemId ? 'edit-folder-memory' : 'add-folder-memory');
}

const itemCount = (state: MemoryPackState) =>
  state.facts.length + state.constraints.length + state.decisions.length + state.open_tasks.length + state.artifacts.length;

/** Removes the item from the folder's pack; nothing happens without a usable pack or that item. */
export async function forgetFolderMemoryItem(folderId: string, itemId: string): Promise<MemoryPack | null> {
  const pack = await getFolderMemoryPack(folderId);
  if (!pack?.current_revision) return pack;
  const state = folderPackBase(pack.current_revision.state, await getFolderName(folderId));
  const kept = <T extends { id: string }>(items: T[]) => items.filter((item) => item.id !== itemId);
  const next: MemoryPackState = {
    ...state,
    facts: kept(state.facts),
    constraints: kept(state.constraints),
    decisions: kept(state.decisions),
    open_tasks: kept(state.open_tasks),
    artifacts: kept(state.artifacts),
  };
  if (itemCount(next) === itemCount(state)) return pack;
  return writeFolderRevision(pack, next, 'forget-folder-memory');
}
